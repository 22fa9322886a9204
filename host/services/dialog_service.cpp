/*
 * Shows a GTK save dialog for a page and resolves the call with the chosen local path, or with
 * null. The arguments are checked and bounded first. The dialog is then built modal over the
 * calling window, with each filter turned into any-case glob patterns. A heap-allocated
 * PendingSave travels with the response handler and is freed when that handler is released. When
 * the user accepts a name that has no extension, the first filter's extension is added and Save is
 * pressed again once, and the final path is granted to the file service for that window before it
 * is answered.
 */
#include "host/services/dialog_service.h"

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <utility>

#include "host/application/host_window.h"
#include "host/core/json_args.h"
#include "host/gobject_ptr.h"
#include "host/services/fs_service.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

// Bounds on what a page's arguments may hold; the rejection texts repeat these numbers, so a
// change to one must also change its text.
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxFilters = 16;
constexpr std::size_t kMaxFilterNameBytes = 256;
constexpr std::size_t kMaxExtensions = 16;
constexpr std::size_t kMaxExtensionBytes = 32;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Only letters, digits, _, + and - are accepted, so no dot, slash or glob character reaches the
// pattern; `tar.gz` is refused because of its dot.
bool is_extension(std::string_view text) {
  if (text.empty() || text.size() > kMaxExtensionBytes) return false;
  for (const unsigned char c : text)
    if (!std::isalnum(c) && c != '_' && c != '+' && c != '-') return false;
  return true;
}

Result<FileFilter> parse_filter(const Json& value, std::string_view subject) {
  if (!value.is_object())
    return json_args::invalid(subject, "filters", "a filter is not an object");
  if (!value.contains("name") || !value["name"].is_string())
    return json_args::invalid(subject, "filters", "a filter's name is not a string");
  FileFilter filter;
  filter.name = value["name"].get<std::string>();
  if (filter.name.size() > kMaxFilterNameBytes || has_nul(filter.name))
    return json_args::invalid(subject, "filters",
                              "a filter's name is longer than 256 bytes or holds a NUL");
  const auto extensions = value.find("extensions");
  if (extensions == value.end() || !extensions->is_array())
    return json_args::invalid(subject, "filters", "a filter's extensions are not a list");
  if (extensions->size() > kMaxExtensions)
    return json_args::invalid(subject, "filters", "a filter has more than 16 extensions");
  for (const auto& extension : *extensions) {
    if (!extension.is_string() || !is_extension(extension.get_ref<const std::string&>()))
      return json_args::invalid(subject, "filters",
                                "an extension is not 1 to 32 letters, digits, _, + or -");
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

// What one open dialog answers to; owned by its response handler, so it goes
// with the dialog.
struct PendingSave {
  App* app = nullptr;
  std::string window_label;
  std::string default_extension;
  // The name last put into the name field with the extension added.
  std::string extended_name;
  ResponderPtr responder;

  ~PendingSave() {
    // The dialog went with its window before any answer.
    if (responder) responder->resolve(nullptr);
  }

  // The responder is cleared before it is resolved, so the destructor and any later response find
  // nothing to answer and no call is answered twice.
  void answer(Json value) { std::exchange(responder, nullptr)->resolve(std::move(value)); }
};

// Runs from idle on the dialog reference taken when it was queued; g_object_unref drops that
// reference once the source is removed.
gboolean respond_again(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  // A response that comes after the answer was already given is ignored.
  if (!pending->responder) return;
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->answer(nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return;
  }
  GCharPtr filename(gtk_file_chooser_get_filename(chooser));
  // A chosen location that is not local has no filename, and the call is rejected rather than
  // answered with null.
  if (!filename) {
    std::exchange(pending->responder, nullptr)->reject("the chosen file is not a local path");
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return;
  }
  if (!pending->default_extension.empty() &&
      std::filesystem::path(filename.get()).extension().empty()) {
    GCharPtr typed(gtk_file_chooser_get_current_name(chooser));
    const std::string name =
        typed ? typed.get() : std::filesystem::path(filename.get()).filename().string();
    // GTK has checked the name as typed; the name with its extension is
    // put back and Save pressed again, so that GTK's question whether to
    // replace an existing file is about the file that will be written.
    // (Once only for a name: should GTK not take it, the name stays.)
    if (name != pending->extended_name) {
      // For example, if the user types `report` and the default is `pdf`, the field becomes
      // `report.pdf` and Save fires again; on the second response the filename has an extension,
      // so this branch is skipped.
      pending->extended_name = with_default_extension(name, pending->default_extension);
      gtk_file_chooser_set_current_name(chooser, pending->extended_name.c_str());
      // Queued rather than called here, so this response finishes first; the extra reference keeps
      // the dialog alive if it is destroyed in the meantime.
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, respond_again, g_object_ref(dialog), g_object_unref);
      return;
    }
  }
  std::string path = filename.get();
  // Without a file service, the path is still answered but is not granted to the window.
  if (auto* files = pending->app->service<FsService>())
    files->allow_path(pending->window_label, path);
  pending->answer(std::move(path));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the response handler is released together with the dialog; if the call is still
// unanswered, ~PendingSave resolves it with null.
void delete_pending(gpointer data, GClosure*) { delete static_cast<PendingSave*>(data); }

}  // namespace

// default_path must be a bare file name (no slash) or an absolute path: `notes.txt` and
// `/tmp/notes.txt` pass, `docs/notes.txt` is refused. A filters value that is missing or null
// gives no filters.
Result<SaveDialogRequest> parse_save_request(const Json& args, std::string_view subject) {
  SaveDialogRequest request;
  auto default_path = json_args::optional_string(args, subject, "default_path");
  if (!default_path) return default_path.error();
  if (*default_path) {
    const std::string& text = **default_path;
    if (text.size() > kMaxPathBytes || has_nul(text))
      return json_args::invalid(subject, "default_path", "longer than 4096 bytes or holds a NUL");
    const std::filesystem::path path(text);
    if (!path.is_absolute() && text.find('/') != std::string::npos)
      return json_args::invalid(subject, "default_path", "neither a file name nor absolute");
    request.default_path = text;
  }
  if (const auto filters = args.find("filters"); filters != args.end() && !filters->is_null()) {
    if (!filters->is_array()) return json_args::invalid(subject, "filters", "not a list");
    if (filters->size() > kMaxFilters)
      return json_args::invalid(subject, "filters", "more than 16 filters");
    for (const auto& value : *filters) {
      auto filter = parse_filter(value, subject);
      if (!filter) return filter.error();
      request.filters.push_back(std::move(filter).value());
    }
  }
  return request;
}

// Lets an extension match in any case, lower case first: `Pdf` gives `*.[pP][dD][fF]`, and digits,
// _, + and - are copied as they are.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Only the last part's extension counts: `c.txt` stays as it is, and `.bashrc` has no extension
// under std::filesystem, so it becomes `.bashrc.ext`.
std::string with_default_extension(std::string_view name, std::string_view extension) {
  std::string named(name);
  if (std::filesystem::path(named).filename().extension().empty())
    named += "." + std::string(extension);
  return named;
}

bool DialogService::handle(App& app, ServiceCall& call) {
  if (!call.is(ops::dialog::kSave)) return false;
  auto request = parse_save_request(call.args, operation_subject(call));
  if (!request) return reject_call(call, request.error());

  GtkWindow* parent = nullptr;
  if (auto window = find_host_window(app, call.window_label); window && !window->is_destroyed())
    parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->web_view())));

  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // If the parent is destroyed, the dialog goes with it, and ~PendingSave answers the call with
  // null.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);

  std::string name = request->default_path.value_or("");
  // An absolute default opens its folder and puts its last part in the name field; a bare name, or
  // no default, opens the home folder when one is known.
  if (const std::filesystem::path path(name); path.is_absolute()) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    name = path.filename().string();
  } else if (auto home = app.paths().home_dir()) {
    gtk_file_chooser_set_current_folder(chooser, home->c_str());
  }
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());

  for (const auto& filter : request->filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating; the chooser sinks it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }

  auto* pending = new PendingSave{&app, call.window_label, {}, {}, call.responder};
  // The default extension comes only from the first filter's first extension.
  if (!request->filters.empty() && !request->filters.front().extensions.empty())
    pending->default_extension = request->filters.front().extensions.front();
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending, delete_pending,
                        GConnectFlags(0));
  // Returns at once; the answer comes later from on_response or from ~PendingSave.
  gtk_widget_show(dialog);
  return true;
}

}  // namespace host
