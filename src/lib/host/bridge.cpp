#include "lib/host/bridge.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include <libsoup/soup.h>

#include "lib/commands.hpp"
#include "lib/host/close_question.hpp"
#include "lib/core/acl.hpp"
#include "lib/core/dialog_options.hpp"
#include "lib/core/save_targets.hpp"
#include "lib/host/origin.hpp"
#include "lib/json.hpp"

namespace lasuro::host {
namespace {

constexpr const char* kJsonType = "application/json";
constexpr gint64 kCompressFrom = 256 * 1024;
// Named the same in ui/db/bridge.ts.
constexpr const char* kPackedHeader = "X-Lasuro-Packed";
constexpr const char* kBytesType = "application/octet-stream";

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void answer_ok(WebKitURISchemeRequest* request, const Json& value) {
  Json envelope = Json::object();
  envelope["ok"] = value;
  finish_request(request, 200, kJsonType, dump(envelope));
}

void answer_error(WebKitURISchemeRequest* request, const std::string& message) {
  Json envelope = Json::object();
  envelope["error"] = message;
  finish_request(request, 200, kJsonType, dump(envelope));
}

// The answer's buffer is handed to the stream as it is, never copied: a file
// of hundreds of megabytes would otherwise be copied once more on the main
// thread before its first byte reaches the page.
template <typename Buffer>
GBytes* owned_bytes(Buffer buffer) {
  auto* heap = new Buffer(std::move(buffer));
  return g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<Buffer*>(p); }, heap);
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* owned);

void answer_bytes(WebKitURISchemeRequest* request, std::vector<std::uint8_t> bytes) {
  finish_with_bytes(request, 200, kBytesType, owned_bytes(std::move(bytes)));
}

std::string read_body(WebKitURISchemeRequest* request) {
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (stream == nullptr) return body;
  char buffer[65536];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &read, nullptr, nullptr)) break;
    body.append(buffer, read);
    if (read < sizeof buffer) break;
  }
  return body;
}

std::optional<std::string> optional_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
  return optional_header(request, name).value_or("");
}

BridgeRequest describe(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return BridgeRequest{method ? method : "", webkit_uri_scheme_request_get_uri(request), header(request, "Content-Type"),
                       optional_header(request, "Origin"), optional_header(request, "Referer")};
}

bool is_bytes_payload(const std::string& content_type) {
  return content_type.rfind(kBytesType, 0) == 0;
}

std::string uri_decode(const std::string& text) {
  g_autofree char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  return decoded ? decoded : text;
}

// --- worker-thread plugin commands -----------------------------------------

struct PluginJob {
  sql::SqlPlugin* sql;
  fs::FileScope* scope;
  fs::PendingWrites* pending;
  std::string command;
  std::string content_type;
  std::string body;
  std::string path_header;
  std::string options_header;
  // outcome
  bool ok = false;
  bool bytes = false;
  // The complete JSON answer, written on the worker thread (SQL commands).
  bool encoded = false;
  std::string text;
  Json value;
  std::vector<std::uint8_t> data;
  std::string error;
};

void set_outcome(PluginJob& job, Result<Json> result) {
  job.ok = result.ok();
  if (job.ok) job.value = std::move(result).value();
  else job.error = result.error();
}

void run_plugin_job(PluginJob& job) {
  const std::string sql_prefix = "plugin:sql|";
  const std::string fs_prefix = "plugin:fs|";
  if (job.command.rfind(sql_prefix, 0) == 0) {
    const std::string sql_command = job.command.substr(sql_prefix.size());
    job.text = "{\"ok\":";
    Result<Unit> answered = Unit{};
    if (!job.options_header.empty()) {
      // A batch too large for one request: a piece of its JSON text, the
      // options header naming which piece ({"piece": "first", "db": …} or
      // {"piece": "next" | "last" | "abandon", "id": …}).
      Json options = Json::parse(job.options_header, nullptr, false);
      answered = job.sql->answer_piece_into(sql_command, options, job.body, job.text);
    } else {
      Json body = Json::parse(job.body.empty() ? "{}" : job.body, nullptr, false);
      if (body.is_discarded()) return set_outcome(job, fail(sql::kBadRequestText));
      answered = job.sql->answer_into(sql_command, body, job.text);
    }
    if (!answered) return set_outcome(job, fail(answered.error()));
    job.text += '}';
    job.ok = job.encoded = true;
    return;
  }
  std::string fs_command = job.command.substr(fs_prefix.size());
  if (fs_command == "write_text_file") {
    // The options header is JSON text: {"piece": "first"} for the first of a
    // file sent in several requests, answered with the write's id, then
    // {"piece": "next" | "last" | "abandon", "id": …}; {"append": true} adds
    // to the file in place, and without either the body is the whole file.
    Json options = Json::parse(job.options_header.empty() ? "{}" : job.options_header, nullptr, false);
    const std::string path = uri_decode(job.path_header);
    if (options.is_object() && options.contains("piece")) {
      auto piece = piece_named(options);
      auto id = options.find("id");
      const bool named = id != options.end() && id->is_string();
      if (!piece || (*piece != Piece::First) != named) return set_outcome(job, fail("Ungültige Anfrage an das Dateimodul: piece."));
      return set_outcome(job, fs::write_text_piece(*job.scope, *job.pending, path, job.body, *piece,
                                                   named ? id->get<std::string>() : std::string()));
    }
    bool append = options.is_object() && options.contains("append") && options["append"] == true;
    auto written = fs::write_text_file(*job.scope, path, job.body, append);
    return set_outcome(job, written ? Result<Json>(Json(nullptr)) : Result<Json>(fail(written.error())));
  }
  Json body = Json::parse(job.body.empty() ? "{}" : job.body, nullptr, false);
  std::string path = body.is_object() && body.contains("path") && body["path"].is_string()
                         ? body["path"].get<std::string>()
                         : std::string();
  if (fs_command == "text_file_size") {
    auto size = fs::text_file_size(*job.scope, path);
    return set_outcome(job, size ? Result<Json>(Json(*size)) : Result<Json>(fail(size.error())));
  }
  // The page's bound on the read, under options.maxBytes.
  fs::ReadBound bound;
  if (body.is_object() && body.contains("options") && body["options"].is_object() && body["options"].contains("maxBytes")) {
    const Json& max_bytes = body["options"]["maxBytes"];
    if (!max_bytes.is_number_unsigned()) return set_outcome(job, fail("Ungültige Anfrage an das Dateimodul: maxBytes."));
    bound = max_bytes.get<std::uint64_t>();
  }
  auto read = fs_command == "read_file" ? fs::read_file(*job.scope, path, bound) : fs::read_text_file(*job.scope, path, bound);
  job.ok = read.ok();
  if (job.ok) {
    job.bytes = true;
    job.data = std::move(read).value();
  } else {
    job.error = read.error();
  }
}

void deliver_plugin_outcome(WebKitURISchemeRequest* request, PluginJob& job) {
  if (!job.ok) answer_error(request, job.error);
  else if (job.encoded) finish_request(request, 200, kJsonType, std::move(job.text));
  else if (job.bytes) answer_bytes(request, std::move(job.data));
  else answer_ok(request, job.value);
}

void deliver_answer(WebKitURISchemeRequest* request, const bridge::Answer& answer) {
  if (!answer) return answer_error(request, answer.error());
  answer_ok(request, answer.value());
}

// --- worker threads ---------------------------------------------------------

// What a worker hands back: the answer, sent to the page on the main thread.
using Delivery = std::function<void(WebKitURISchemeRequest*)>;

struct WorkerJob {
  std::function<Delivery()> work;
  Delivery delivery;
};

// Touched on the main thread only: counted up when a job is handed out and
// down when its answer has been sent.
int jobs_in_flight = 0;

void worker_thread_cb(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto& job = *static_cast<WorkerJob*>(task_data);
  try {
    job.delivery = job.work();
  } catch (const std::exception& error) {
    // A throw would end the process on this worker thread and leave the page
    // waiting; it becomes the request's failure instead.
    std::string text = error.what();
    job.delivery = [text](WebKitURISchemeRequest* request) { answer_error(request, text); };
  }
  g_task_return_boolean(task, TRUE);
}

// GTask calls this on the main loop once the worker is done: the one road
// back from every worker thread to the page.
void on_worker_done(GObject*, GAsyncResult* result, gpointer user_data) {
  g_autoptr(WebKitURISchemeRequest) request = static_cast<WebKitURISchemeRequest*>(user_data);
  auto& job = *static_cast<WorkerJob*>(g_task_get_task_data(G_TASK(result)));
  job.delivery(request);
  --jobs_in_flight;
}

// Runs `work` on a GLib worker thread; the request is answered with what it
// returns, on the main loop.
void run_on_worker(WebKitURISchemeRequest* request, std::function<Delivery()> work) {
  ++jobs_in_flight;
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, on_worker_done, g_object_ref(request));
  g_task_set_task_data(task, new WorkerJob{std::move(work), {}},
                       [](gpointer data) { delete static_cast<WorkerJob*>(data); });
  g_task_run_in_thread(task, worker_thread_cb);
}

// --- dialogs ----------------------------------------------------------------

struct DialogJob {
  WebKitURISchemeRequest* request;  // owned reference
  fs::FileScope* scope;
  bool save = false;
  bool multiple = false;
  bool directory = false;
};

void allow_chosen(fs::FileScope& scope, const Json& answer, bool directory) {
  auto allow = [&](const Json& path) {
    if (!path.is_string()) return;
    if (directory) scope.allow_folder(path.get<std::string>());
    else scope.allow_file(path.get<std::string>());
  };
  if (answer.is_array()) for (const auto& p : answer) allow(p);
  else allow(answer);
}

void finish_dialog(DialogJob* job, const Json& answer) {
  allow_chosen(*job->scope, answer, job->directory);
  if (job->save && answer.is_string()) save_targets::remember(answer.get<std::string>());
  answer_ok(job->request, answer);
  g_object_unref(job->request);
  delete job;
}

// Test seam: with LASURO_TEST_DIALOG_SCRIPT set (only the test harness sets
// it), dialogs take their answers from that file, one JSON value per line,
// first line first; an exhausted script answers null (cancelled).
bool scripted_answer(const Json& options, bool save, Json& answer) {
  const char* script = std::getenv("LASURO_TEST_DIALOG_SCRIPT");
  if (script == nullptr || *script == '\0') return false;
  if (const char* log = std::getenv("LASURO_TEST_DIALOG_LOG")) {
    std::ofstream out(log, std::ios::app);
    Json entry = Json::object();
    entry["kind"] = save ? "save" : "open";
    entry["options"] = options;
    out << dump(entry) << "\n";
  }
  std::ifstream in(script);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  in.close();
  answer = nullptr;
  if (!lines.empty()) {
    answer = Json::parse(lines.front(), nullptr, false);
    if (answer.is_discarded()) answer = nullptr;
    std::ofstream rest(script, std::ios::trunc);
    for (std::size_t i = 1; i < lines.size(); ++i) rest << lines[i] << "\n";
  }
  return true;
}

void add_filters(GtkFileChooser* chooser, const dialog::DialogOptions& options) {
  for (const auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

void on_dialog_response(GtkNativeDialog* dialog, int response, gpointer user_data) {
  auto* job = static_cast<DialogJob*>(user_data);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (job->multiple) {
      answer = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it != nullptr; it = it->next) {
        answer.push_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    } else {
      g_autofree char* file = gtk_file_chooser_get_filename(chooser);
      if (file != nullptr) answer = file;
    }
  }
  g_object_unref(dialog);
  finish_dialog(job, answer);
}

}  // namespace

void wait_for_running_commands() {
  while (jobs_in_flight > 0) g_main_context_iteration(nullptr, TRUE);
}

void finish_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string bytes) {
  finish_with_bytes(request, status, content_type, owned_bytes(std::move(bytes)));
}

namespace {

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* owned) {
  g_autoptr(GBytes) data = owned;
  auto size = static_cast<gint64>(g_bytes_get_size(data));
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
  // The web view reads a scheme's answer in small pieces, each a round trip
  // between its processes, so a large answer (all invoices of ten years)
  // takes time by its bytes: large JSON answers go gzip-compressed (fastest
  // level; JSON shrinks to about a tenth) and the page unpacks them.
  const bool packed = size >= kCompressFrom && std::string_view(content_type) == kJsonType;
  g_autoptr(GInputStream) body = nullptr;
  if (packed) {
    g_autoptr(GZlibCompressor) compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
    body = g_converter_input_stream_new(stream, G_CONVERTER(compressor));
  } else {
    body = G_INPUT_STREAM(g_object_ref(stream));
  }
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(body, packed ? -1 : size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers given here replace the response's own, the content type included;
  // without it the page's fetch cannot tell a file's bytes from a JSON answer.
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // A header of our own rather than Content-Encoding: the web view does not
  // decode a custom scheme's answer itself.
  if (packed) soup_message_headers_append(headers, kPackedHeader, "gzip");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

Bridge::Bridge(AppHandle handle) : handle_(handle) {
  auto config_dir = handle_.config_dir();
  sql_ = std::make_unique<sql::SqlPlugin>(config_dir ? *config_dir : std::filesystem::path());
  auto documents = handle_.documents_dir();
  scope_ = std::make_unique<fs::FileScope>(documents ? *documents : std::filesystem::path());
  pending_ = std::make_unique<fs::PendingWrites>();
}

void Bridge::page_gone() {
  pending_->drop_all();
  sql_->drop_staged();
}

void Bridge::handle_request(WebKitURISchemeRequest* request, const std::string& encoded_command) {
  // An exception must not unwind through the web view's callback; until the
  // request has been handed on it is answered with the failure here.
  try {
    route_request(request, encoded_command);
  } catch (const std::exception& error) {
    answer_error(request, std::string("Interner Fehler der Befehlsbrücke: ") + error.what());
  }
}

void Bridge::route_request(WebKitURISchemeRequest* request, const std::string& encoded_command) {
  if (auto refusal = bridge_refusal(describe(request))) {
    return finish_request(request, 403, kJsonType, dump(Json::object({{"error", *refusal}})));
  }
  std::string command = uri_decode(encoded_command);
  std::string content_type = header(request, "Content-Type");
  std::string body = read_body(request);
  if (command == kCloseWindowCommand && closer_) {
    answer_ok(request, nullptr);
    return closer_();
  }
  if (command.rfind("plugin:", 0) == 0) {
    if (!acl::plugin_command_allowed(command)) return answer_error(request, "Command " + command + " not allowed by ACL");
    if (command.rfind("plugin:dialog|", 0) == 0) return run_dialog(request, command, body);
    return run_plugin_command(request, command, content_type, std::move(body));
  }
  run_own_command(request, command, content_type, body);
}

void Bridge::run_own_command(WebKitURISchemeRequest* request, const std::string& command,
                             const std::string& content_type, const std::string& body) {
  Json parsed;
  const Json* args = nullptr;
  if (!is_bytes_payload(content_type)) {
    parsed = Json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (parsed.is_discarded()) parsed = Json::object();
    args = &parsed;
  }
  auto prepared = bridge::prepare(command, args, handle_);
  if (!prepared) return answer_error(request, "Command " + command + " not found");
  if (!prepared->runs_off_main_thread()) return deliver_answer(request, prepared->run());
  // The arguments were taken here; the restart check and the work happen on
  // the worker, in the order the command's marks require.
  run_on_worker(request, [prepared = std::move(*prepared)] {
    return Delivery([answer = prepared.run()](WebKitURISchemeRequest* done) { deliver_answer(done, answer); });
  });
}

void Bridge::run_plugin_command(WebKitURISchemeRequest* request, const std::string& command,
                                const std::string& content_type, std::string body) {
  auto job = std::make_shared<PluginJob>();
  job->sql = sql_.get();
  job->scope = scope_.get();
  job->pending = pending_.get();
  job->command = command;
  job->content_type = content_type;
  job->body = std::move(body);
  job->path_header = header(request, "path");
  job->options_header = header(request, "options");
  run_on_worker(request, [job] {
    run_plugin_job(*job);
    return Delivery([job](WebKitURISchemeRequest* done) { deliver_plugin_outcome(done, *job); });
  });
}

void Bridge::run_dialog(WebKitURISchemeRequest* request, const std::string& command, const std::string& body) {
  Json parsed = Json::parse(body.empty() ? "{}" : body, nullptr, false);
  auto options = dialog::parse_dialog_options(parsed, command == "plugin:dialog|save");
  auto* job = new DialogJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), scope_.get()};
  job->save = options.save;
  job->multiple = options.multiple;
  job->directory = options.directory;

  Json scripted;
  Json logged = parsed.is_object() && parsed.contains("options") ? parsed["options"] : Json::object();
  if (scripted_answer(logged, job->save, scripted)) return finish_dialog(job, scripted);

  GtkFileChooserAction action = job->save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : job->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), parent_, action,
                                  job->save ? "_Speichern" : "_Öffnen", "_Abbrechen");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, job->multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
  if (options.proposed_name) gtk_file_chooser_set_current_name(chooser, options.proposed_name->c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace lasuro::host
