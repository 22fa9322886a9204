#pragma once
// The "fs" host service: the page's one way to write a file.
//
//   write_text_file {"path": text, "contents": text} -> null
//
// The contents, UTF-8 as the bridge carries them, become the file's whole
// content; the old file, if any, is replaced in one step, so a reader never
// sees half a file. A page may write a path that the save dialog gave it in
// this run, wherever it lies; any other path only where the scope of the
// call's grants allows ("$HOME/**": inside the home folder, links
// resolved). A refusal is "forbidden path: <path>".
//
// The path is judged and its folder pinned together, on the main thread
// where the call arrives: the worker that writes later goes through the
// pinned descriptor, never by the path, so swapping a folder on the path for
// a link after the check cannot lead the write, or its temporary file,
// anywhere else.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/core/files/resolved_path.h"
#include "host/core/json_args.h"
#include "host/core/permissions/operation_names.h"
#include "host/core/permissions/permissions.h"

namespace host {

class FsService : public Service {
 public:
  // Longer paths than the system takes, and larger texts than a page
  // message may carry at all, are refused before anything is looked at.
  static constexpr std::size_t kMaxPathBytes = 4096;
  static constexpr std::size_t kMaxContentBytes = json_args::kMaxPageTextBytes;

  std::string_view name() const override { return service_names::kFs; }
  bool handle(App& app, ServiceCall& call) override;

  // The save dialog's grant: the page of `window_label` may write `path`,
  // exactly as the dialog answered it, for the rest of the run.
  void allow_path(std::string_view window_label, std::string path);

  // Where a write of that page to `path` goes, links resolved: a path the
  // dialog granted it, else one that `permissions` admits for `grants`
  // inside `home` (an error there refuses every such path). A component
  // longer than a file name can be fails as "failed to write <path>: File
  // name too long", whether or not the path would be allowed.
  Result<std::filesystem::path> write_target(const PermissionHolder& permissions,
                                             std::span<const ServiceGrant> grants,
                                             std::string_view window_label, std::string_view path,
                                             const Result<std::filesystem::path>& home) const;

 private:
  // Window label -> the paths its page was granted. Main thread only: the
  // dialog writes it and calls are checked there.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> allowed_paths_;
};

// A checked write's destination: the file's folder, pinned, and its name
// there. Shared, so that the task that writes can be copied.
struct WriteDestination {
  std::shared_ptr<const PinnedFolder> folder;
  std::string name;
};

// Pins the folder of `resolved`, a path free of links as `write_target`
// gives it; the error is "failed to write <resolved>: <the system's text>".
Result<WriteDestination> pin_destination(const std::filesystem::path& resolved);

// Replaces the destination's file with `contents`: a new file beside it,
// written, flushed and renamed over the old one, whose permission bits it
// keeps. A file the user may not write is left alone ("Permission denied").
// On failure the old file is untouched and the error names the path and
// gives the system's text.
Result<void> write_destination(const WriteDestination& destination, std::string_view contents);

// The two steps at once for an absolute `path` whose links are resolved first.
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view contents);

}  // namespace host
