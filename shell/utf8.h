#pragma once
#include <string_view>

namespace shell {

// Well-formed UTF-8 in the strict sense: shortest forms only, no surrogate
// code points (U+D800 to U+DFFF) and nothing above U+10FFFF.
bool is_well_formed_utf8(std::string_view text);

}  // namespace shell
