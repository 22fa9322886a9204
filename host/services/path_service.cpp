/*
 * Answers page calls about folders and path text. resolve_directory maps four fixed names to the
 * App's folders or the system temporary folder. resolve and join fold a list of strings with
 * operator/=, resolve starting from the current folder. The single-path operations read one string
 * and answer from the lexical members of std::filesystem, without touching the disk.
 */
#include "host/services/path_service.h"

#include <filesystem>
#include <system_error>

#include "host/core/json_args.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

namespace fs = std::filesystem;

Result<fs::path> named_directory(App& app, const std::string& name) {
  if (name == "app_data") return app.paths().settings_dir();
  if (name == "resource") return app.paths().resource_dir();
  if (name == "home") return app.paths().home_dir();
  if (name == "temp") {
    std::error_code error;
    auto temp = fs::temp_directory_path(error);
    // temp_directory_path fails when the folder it finds does not exist or is not a directory.
    if (error) return make_error("no temporary folder: " + error.message());
    return temp;
  }
  // The name is shown through shown_name rather than quoted raw.
  return make_error("unknown directory " + json_args::shown_name(name));
}

Result<std::vector<std::string>> path_list(const ServiceCall& call) {
  auto found = call.args.find("paths");
  if (found == call.args.end())
    return json_args::invalid(operation_subject(call), "paths", "missing");
  std::vector<std::string> paths;
  if (found->is_array())
    for (const auto& item : *found)
      if (item.is_string()) paths.push_back(item.get<std::string>());
  // One check covers both cases: a value that is not an array, or an array holding a non-string,
  // since skipped items leave the list shorter. Example: ["a", 1] gives one path for two items and
  // is refused, while [] is accepted.
  if (!found->is_array() || paths.size() != found->size())
    return json_args::invalid(operation_subject(call), "paths", "expected an array of strings");
  return paths;
}

}  // namespace

bool PathService::handle(App& app, ServiceCall& call) {
  const std::string subject = operation_subject(call);

  if (call.is(ops::path::kResolveDirectory)) {
    auto name = json_args::string(call.args, subject, "directory");
    if (!name) return reject_call(call, name.error());
    auto folder = named_directory(app, *name);
    if (!folder) return reject_call(call, folder.error());
    call.responder->resolve(folder->string());
    return true;
  }
  if (call.is(ops::path::kResolve) || call.is(ops::path::kJoin)) {
    auto paths = path_list(call);
    if (!paths) return reject_call(call, paths.error());
    fs::path result;
    if (call.is(ops::path::kResolve)) {
      std::error_code error;
      result = fs::current_path(error);
      if (error) return reject_call(call, make_error("no current folder: " + error.message()));
    }
    // An absolute part replaces everything before it: join ["a", "/b", "c"] gives "/b/c". An empty
    // list gives "" for join and the current folder for resolve.
    for (const auto& part : *paths) result /= part;
    // lexically_normal folds "." and ".." without looking at links, so "a/../b" becomes "b" even
    // when a is a link.
    call.responder->resolve(result.lexically_normal().string());
    return true;
  }
  if (call.is(ops::path::kNormalize) || call.is(ops::path::kDirname) ||
      call.is(ops::path::kExtname) || call.is(ops::path::kBasename) ||
      call.is(ops::path::kIsAbsolute)) {
    auto text = json_args::string(call.args, subject, "path");
    if (!text) return reject_call(call, text.error());
    const fs::path path(*text);
    Json answer;
    if (call.is(ops::path::kNormalize)) {
      answer = path.lexically_normal().string();
    } else if (call.is(ops::path::kDirname)) {
      // The parent of "a/b/" is "a/b", because the trailing empty component counts as the file
      // name.
      answer = path.parent_path().string();
    } else if (call.is(ops::path::kExtname)) {
      auto extension = path.extension().string();
      // The extension of "a.tar.gz" is ".gz", answered as "gz"; ".bashrc" has none and gives an
      // empty string.
      answer = extension.empty() ? extension : extension.substr(1);
    } else if (call.is(ops::path::kBasename)) {
      // The basename of "a/b/" is empty.
      answer = path.filename().string();
    } else {
      answer = path.is_absolute();
    }
    call.responder->resolve(std::move(answer));
    return true;
  }
  return false;
}

}  // namespace host
