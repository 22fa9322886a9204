#pragma once
// The "dialog" host service: the save dialog, GTK's own file chooser.
//
//   save {"default_path"?: text, "filters"?: [{"name": text, "extensions": [text, ...]}]}
//     -> the chosen path, or null
//
// The dialog belongs to the calling page's window and keeps it from input
// while it is open. It opens in the home folder (or in the folder of an
// absolute default path) with the default name in the name field; each
// filter shows the files whose names end in one of its extensions, in any
// letter case. The first extension of the first filter is the default: a
// name typed without an extension gets it before GTK asks whether to
// replace an existing file, so the user confirms the name that will be
// written. Any answer but Save is null. The chosen path is granted to the
// calling page's file writes for the rest of the run (FsService).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "host/core/permissions/operation_names.h"

namespace host {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "csv"
};

struct SaveDialogRequest {
  std::optional<std::string> default_path;  // a file name, or an absolute path
  std::vector<FileFilter> filters;
};

// The arguments of "save", bounded: a default path of at most 4096 bytes
// that is a plain file name or absolute, at most 16 filters with names of at
// most 256 bytes, and at most 16 extensions each, every one 1 to 32 letters,
// digits, "_", "+" or "-". No text may hold a NUL.
Result<SaveDialogRequest> parse_save_request(const Json& args, std::string_view subject);

// The file-name pattern that matches the extension in any letter case:
// "csv" -> "*.[cC][sS][vV]".
std::string any_case_pattern(std::string_view extension);

// `name` with "." and `extension` added when its last component has no
// extension ("mood" -> "mood.csv"; "mood.txt" and "a/b.csv" stay).
std::string with_default_extension(std::string_view name, std::string_view extension);

class DialogService : public Service {
 public:
  std::string_view name() const override { return service_names::kDialog; }
  bool handle(App& app, ServiceCall& call) override;
};

}  // namespace host
