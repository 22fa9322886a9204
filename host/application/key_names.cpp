/*
 * Turns shortcut text such as "ctrl+shift+F5" into a KeyCombination. parse_key_combination splits
 * the text at each '+', reads every part but the last as a modifier through modifier_named, and
 * looks up the last part as an X keysym through keysym_named, which tries a few case spellings
 * with XStringToKeysym. Every failure becomes an error that quotes the whole shortcut.
 */
#include "host/application/key_names.h"

#include <cctype>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace host {

namespace {

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "page_up" -> "Page_Up": how X names most keys beyond letters and digits.
std::string capitalised_words(std::string_view text) {
  std::string out = lowercase(text);
  bool word_start = true;
  for (char& c : out) {
    if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A letter right after an underscore starts a new word, so "PAGE_UP" is lowered to "page_up"
    // and comes out as "Page_Up".
    word_start = c == '_';
  }
  return out;
}

std::optional<unsigned> modifier_named(std::string_view name) {
  const std::string lower = lowercase(name);
  if (lower == "ctrl" || lower == "control") return KeyCombination::Control;
  if (lower == "alt") return KeyCombination::Alt;
  if (lower == "shift") return KeyCombination::Shift;
  if (lower == "super" || lower == "meta") return KeyCombination::Super;
  return std::nullopt;
}

// X keysym names are case-sensitive ("space", "F5", "Page_Up"); the text's
// case is not, so the usual spellings are tried in turn. Lower case comes
// first so that "A" names the key, not the shifted letter.
KeySym keysym_named(std::string_view name) {
  for (const std::string& candidate :
       {lowercase(name), std::string(name), capitalised_words(name)}) {
    KeySym keysym = XStringToKeysym(candidate.c_str());
    if (keysym != NoSymbol) return keysym;
  }
  return NoSymbol;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Result<KeyCombination> parse_key_combination(std::string_view text) {
  std::vector<std::string_view> parts;
  // Splitting keeps empty parts. "ctrl++a" yields "ctrl", "", "a", and a trailing "+" or empty
  // text leaves an empty last part; both cases are refused below.
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    parts.push_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string subject = "shortcut " + quoted(text);

  KeyCombination combination;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return make_error(subject + " has an empty part");
    std::optional<unsigned> modifier = modifier_named(parts[i]);
    if (!modifier)
      return make_error(subject + ": unknown modifier " + quoted(parts[i]) +
                        " (expected ctrl, alt, shift or super)");
    // The bits are ORed, so a repeated modifier such as "ctrl+control+a" is accepted and counts
    // once.
    combination.modifiers |= *modifier;
  }
  std::string_view key = parts.back();
  // A last part that is itself a modifier, as in "ctrl+shift", is refused instead of being looked
  // up as a keysym.
  if (key.empty() || modifier_named(key)) return make_error(subject + " names no key");
  KeySym keysym = keysym_named(key);
  if (keysym == NoSymbol) return make_error(subject + ": unknown key " + quoted(key));
  combination.keysym = static_cast<std::uint32_t>(keysym);
  return combination;
}

}  // namespace host
