// shell/window.cpp
//
// The window shell on GTK 3 and WebKitGTK 4.1:
// - the scheme "kartonix" (secure, CORS-enabled) answers every request from
//   the embedded asset table with the asset's MIME type and the CSP header;
//   a missing key fails the request;
// - the script message handler "kartonix" with reply is the command bridge;
//   the page's bridge script gets the channel key from a user script that
//   only the application's own pages receive;
// - the view never navigates away: a user's link to http, https, mailto or
//   tel goes to the desktop's handler, anything else is dropped;
// - downloads are saved to the user's download folder under a free name.
#include "shell/window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/desktop_opener.h"
#include "shell/downloads.h"
#include "support/log.h"
#include "support/whatwg_url.h"

namespace kx {
namespace {

// The same name is spelled out in the signal detail "script-message-with-reply-received::kartonix"
// in create_main_window. Both must change together, or the page's messages reach no handler.
constexpr const char* kHandlerName = "kartonix";

// The state the GTK and WebKit callbacks share through g_shell. It lives on the stack of
// window_run, and the config, bridge and opener are borrowed, so they must outlive the main loop.
struct Shell {
  const AppConfig* config = nullptr;
  Bridge* bridge = nullptr;
  DesktopOpener* opener = nullptr;
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int exit_status = 0;
  bool smoke_started = false;
};

// Set for the duration of window_run and null outside it. Most callbacks use it without a test
// because they run within the main loop; deliver_channel_message does test it.
Shell* g_shell = nullptr;

// A page of the application: the embedded assets' origin, or in a
// development build the development server's (shell/page_source.h).
bool is_app_uri(const char* uri) { return uri && g_shell->options.page.is_page(uri); }

// ---- assets ----------------------------------------------------------------

void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = load_asset(asset_key_for_path(path ? path : ""));
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    // The request keeps what it needs of the error, so the caller frees its own.
    g_error_free(error);
    return;
  }
  const gsize size = asset->bytes.size();
  // g_bytes_new copies the data, so the stream does not depend on `asset`, which is gone when this
  // function returns while WebKit may still be reading.
  GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(g_shell->config->csp).c_str());
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds the stream and the stream holds the bytes; these calls give up this
  // function's own references.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the bridge ------------------------------------------------------------

struct Delivery {
  // The reply and the context each carry a reference taken in on_script_message, which keeps them
  // valid until deliver_reply gives it back.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
};

// Answers the page's promise with the envelope text, then releases both references and the
// Delivery itself. It must therefore run exactly once for each Delivery, and on the main loop's
// thread.
gboolean deliver_reply(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  JSCValue* value = jsc_value_new_string(delivery->context, delivery->text.c_str());
  webkit_script_message_reply_return_value(delivery->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(delivery->reply);
  g_object_unref(delivery->context);
  delete delivery;
  return G_SOURCE_REMOVE;
}

// A channel message goes to the page's channel registry as a script call on
// the main loop; the page puts the messages back in index order.
gboolean deliver_channel_message(gpointer data) {
  auto* script = static_cast<std::string*>(data);
  // A message that arrives when there is no shell or view is dropped. The script text is freed
  // either way, since this function owns it.
  if (g_shell && g_shell->view) {
    webkit_web_view_evaluate_javascript(g_shell->view, script->c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  delete script;
  return G_SOURCE_REMOVE;
}

// Callable from a worker thread, as it touches neither the view nor g_shell. The JSON is pasted in
// as a JavaScript expression: id 7 with {"a":1} ends in (7, {"a":1}). The "&&" makes the call do
// nothing on a page that has no channel registry.
void send_channel_message(std::uint64_t id, std::string message_json) {
  auto* script = new std::string("window.__KARTONIX_CHANNEL__ && window.__KARTONIX_CHANNEL__(" + std::to_string(id) +
                                 ", " + message_json + ");");
  g_main_context_invoke(nullptr, deliver_channel_message, script);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  BridgeCall call;
  // A value that is not a string leaves `text` null and takes the malformed path, where g_free
  // accepts null.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const bool readable = text && parse_bridge_message(text, call);
  g_free(text);
  if (!readable) {
    // This rejects the page's promise, unlike a refused command, whose promise resolves with an
    // envelope holding "ok": false. TRUE tells WebKit that the message was handled.
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }
  // The origin is taken from the view's present address, not from anything the message says about
  // itself.
  call.own_origin = is_app_uri(webkit_web_view_get_uri(g_shell->view));
  call.channels = send_channel_message;

  // The reply object would otherwise end with this handler, while a task may answer long
  // afterwards. The context is kept for the same reason, to build the answer's value in.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  // A task replies from a worker thread: the delivery is posted to the main
  // loop, the only thread that may touch the view.
  auto pending = std::make_shared<Delivery*>(new Delivery{reply, context, {}});
  // The lambda may be copied, so all copies share one slot through `pending`. Whoever answers
  // takes the Delivery out and leaves null, so that its ownership passes on once.
  ReplyChannel channel([pending](CommandReply result) {
    Delivery* delivery = *pending;
    *pending = nullptr;
    delivery->text = reply_envelope(result);
    g_main_context_invoke(nullptr, deliver_reply, delivery);
  });
  // For a bad key the answer is sent from here, which relies on the bridge not having used the
  // channel: otherwise the slot would already be empty. The direct call to deliver_reply is
  // allowed because this handler runs on the main loop.
  if (g_shell->bridge->handle(std::move(call), channel) == BridgeAdmission::BadKey) {
    Delivery* delivery = *pending;
    *pending = nullptr;
    delivery->text = reply_envelope(CommandReply::failure("invalid command channel key"));
    deliver_reply(delivery);
  }
  return TRUE;
}

std::string bridge_user_script(const std::string& key, const PageSource& page) {
  // JSON encoding turns the key and the name into quoted, escaped JavaScript literals. The
  // property is frozen and not configurable, so scripts that run later in the page cannot replace
  // the key or the handler name.
  const std::string define =
      "Object.defineProperty(window, '__KARTONIX__', {value: Object.freeze({key: " + nlohmann::json(key).dump() +
      ", handler: " + nlohmann::json(kHandlerName).dump() + "}), writable: false, configurable: false});";
  // The view's allow-list cannot name a port: the development server's page
  // checks its own origin before it takes the key.
  if (!page.development_server) return define;
  return "if (window.location.origin === " + nlohmann::json(page.origin).dump() + ") { " + define + " }";
}

// ---- navigation and new windows --------------------------------------------

void open_externally(const char* uri) {
  auto parsed = parse_url(uri ? uri : "");
  // The scope is tested on the parsed form of the address and that same form is opened, so the two
  // cannot differ. A null or unparsable address ends here silently.
  if (!parsed || !opener_scope_allows(parsed->href())) return;
  auto opened = g_shell->opener->open(parsed->href());
  // A link has no command reply through which to report, so a failed opening is only logged.
  if (!opened) app_log("WARN", "shell.window.open_link", "failed detail=" + opened.error().message);
}

// Decides on responses, navigations and new windows. Returning TRUE means that the decision was
// settled here; FALSE leaves it to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Content the view cannot show becomes a download, which then arrives in on_download_started
    // and gets its file name in on_decide_destination.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  // This cast is valid only because the response type has returned above; the two kinds that
  // remain share the navigation decision class.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view text = uri ? uri : "";
  // The type is part of the test, so a request for a new window falls through even when it names a
  // page of the application, and no second window opens inside the shell.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || text.starts_with("about:") || text.starts_with("data:") || text.starts_with("blob:"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving the application: only a user's own click reaches the desktop.
  if (webkit_navigation_action_is_user_gesture(action)) open_externally(uri);
  // Ignoring the decision keeps the present page in the view, whether or not the link was handed
  // to the desktop.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Handles requests for a new view, such as window.open. Returning null creates none; a user's
// click is passed to the desktop instead.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  if (webkit_navigation_action_is_user_gesture(action)) {
    open_externally(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  return nullptr;
}

// ---- downloads -------------------------------------------------------------

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::filesystem::path folder = download_folder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path destination = free_download_path(folder, suggested ? suggested : "");
  // The conversion fails for a path that is not absolute, for example when no download folder is
  // known and the path is a bare name. The download is then cancelled rather than saved relative
  // to the working directory.
  gchar* uri = g_filename_to_uri(destination.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The free name was looked up a moment earlier. Should another program create that file in the
  // meantime, the download fails instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  app_log("INFO", "shell.window.download", "saving path=" + destination.string());
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Connected anew for each download, because the destination signal belongs to the download
  // object and not to the context.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// ---- the smoke run ---------------------------------------------------------

// Calls two commands through the message handler, as the page's bridge does,
// and reports whether the interface rendered into its root element.
constexpr const char* kSmokeScript = R"JS(
const bridge = window.__KARTONIX__;
const send = (cmd, args) => window.webkit.messageHandlers[bridge.handler].postMessage(
    JSON.stringify({key: bridge.key, cmd, args}));
const refused = JSON.parse(await send('open_url', {url: 'not a link'}));
const wrongKey = JSON.parse(await window.webkit.messageHandlers[bridge.handler].postMessage(
    JSON.stringify({key: 'x', cmd: 'open_url', args: {url: 'https://example.com/'}})));
const root = document.getElementById('root');
return JSON.stringify({refused, wrongKey, rendered: root ? root.childElementCount : -1,
                       title: document.title});
)JS";

// Ends a smoke run: prints one line, stores the status that window_run will return and leaves the
// main loop. The flush makes the line visible at once even when stdout is a pipe.
void smoke_finish(int status, const std::string& message) {
  std::printf("smoke: %s\n", message.c_str());
  std::fflush(stdout);
  g_shell->exit_status = status;
  gtk_main_quit();
}

// Receives ownership of the summary string from on_smoke_script and frees it on each path. Success
// is reported only after the picture has been written.
void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* summary = static_cast<std::string*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    smoke_finish(1, std::string("snapshot failed: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
  } else {
    // The result is kept in a variable so that the surface can be released before the two outcomes
    // part.
    const cairo_status_t written = cairo_surface_write_to_png(surface, g_shell->options.smoke_screenshot.c_str());
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
      smoke_finish(1, "could not write " + g_shell->options.smoke_screenshot);
    } else {
      smoke_finish(0, *summary);
    }
  }
  delete summary;
}

void on_smoke_script(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  // Gives null when the script threw or its promise was rejected, for instance when bridge.key was
  // read on a page that did not receive the user script.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    smoke_finish(1, std::string("script failed: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string summary = text ? text : "";
  g_free(text);
  g_object_unref(value);
  // Text that is not JSON gives a discarded value instead of an exception, and the is_object test
  // then stops the chain before a member is looked up.
  nlohmann::json outcome = nlohmann::json::parse(summary, nullptr, false);
  // Three things must hold: the unusable link is refused with exactly this envelope, the wrong key
  // is answered with "ok" false, and the root element has children. A page without a root reports
  // -1, which fails the last test as an empty root with 0 does.
  const bool answered =
      outcome.is_object() &&
      outcome["refused"] == nlohmann::json({{"ok", false}, {"error", "i18n:err_desktop_operation"}}) &&
      outcome["wrongKey"]["ok"] == false && outcome["rendered"].is_number() && outcome["rendered"] > 0;
  if (!answered) {
    smoke_finish(1, "unexpected outcome " + summary);
    return;
  }
  // The snapshot is asynchronous, so the summary travels on the heap and on_snapshot deletes it.
  webkit_web_view_get_snapshot(g_shell->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_snapshot, new std::string(summary));
}

gboolean run_smoke(gpointer) {
  // This call runs the text as the body of an async function, which is why kSmokeScript may use
  // "await" and "return" at its top level. on_smoke_script is called once the returned promise
  // settles.
  webkit_web_view_call_async_javascript_function(g_shell->view, kSmokeScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_smoke_script, nullptr);
  return G_SOURCE_REMOVE;
}

// Catches a run that stalls anywhere, such as a page that does not finish loading or a command
// that is not answered. The process then ends with status 1 instead of hanging.
gboolean smoke_timeout(gpointer) {
  smoke_finish(1, "timed out");
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // A load can finish more than once, after a reload for example. The flag keeps a second one from
  // starting another check, and without a screenshot path no check starts.
  if (event != WEBKIT_LOAD_FINISHED || g_shell->options.smoke_screenshot.empty() || g_shell->smoke_started) return;
  g_shell->smoke_started = true;
  // Let the interface render its first frame before asking.
  g_timeout_add(1500, run_smoke, nullptr);
}

// ---- the window ------------------------------------------------------------

gboolean create_main_window(gpointer) {
  const AppConfig& config = *g_shell->config;
  const WindowConfig& declared = config.window;

  WebKitWebContext* context = webkit_web_context_get_default();
  // The scheme and its security properties are set up before the view exists, so the first load
  // already finds them.
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered on the next line, so no message can arrive between
  // the two and be lost.
  g_signal_connect(content, "script-message-with-reply-received::kartonix", G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  const std::string allow = g_shell->options.page.user_script_pattern();
  // WebKit expects a list of patterns that ends with null.
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  // Top frame only, so an embedded frame does not receive the channel key. Injection at document
  // start puts the key in place before the page's own scripts look for it.
  WebKitUserScript* script = webkit_user_script_new(
      bridge_user_script(g_shell->bridge->channel_key(), g_shell->options.page).c_str(),
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_shell->window = window;
  gtk_widget_set_name(window, std::string(declared.label).c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(declared.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), declared.width, declared.height);
  GdkGeometry hints{};
  hints.min_width = declared.min_width;
  hints.min_height = declared.min_height;
  // Only the minimum size is passed; the mask tells GTK to disregard the other fields of `hints`.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), declared.resizable);
  if (declared.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // 32 by 32 pixels of 4 bytes make rows of 128 bytes, 4096 in all, which icon_rgba must hold. The
  // pixbuf refers to these bytes without copying them and has no function to free them, so the
  // configuration must outlive the icon's use.
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  // Closing the window destroys it, which ends the main loop and lets window_run return.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Created through g_object_new because the context and the content manager can be given only at
  // construction, and this view needs both: one carries the scheme, the other the bridge.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_shell->view = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(g_shell->view);
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Console messages of the page go to stdout in a smoke run alone, where they help to explain a
  // failure.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, !g_shell->options.smoke_screenshot.empty());
  if (!config.devtools) {
    // Without developer tools there is no use for the view's context menu.
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  // The handlers are connected before the load at the end of this function, so the policy applies
  // to the first navigation as well.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);

  // The window "main" exists: the set-up step runs before any command.
  if (g_shell->options.setup) g_shell->options.setup();

  // The limit counts from here and so includes the page's load, the pause of 1.5 seconds before
  // the script and the snapshot.
  if (!g_shell->options.smoke_screenshot.empty()) g_timeout_add_seconds(60, smoke_timeout, nullptr);
  const PageSource& page = g_shell->options.page;
  if (page.development_server) {
    app_log("INFO", "shell.window.dev_server", "loading url=" + page.start_url + " (cd web && npm run dev)");
  }
  // Comes last, since the page may send commands as soon as its scripts run: by now the bridge
  // handler, the user script and the set-up step are in place.
  webkit_web_view_load_uri(g_shell->view, page.start_url.c_str());
  // Removes the idle source; if it stayed, the loop would build another window at each idle
  // moment.
  return G_SOURCE_REMOVE;
}

}  // namespace

// To be called before window_run. GTK removes the options it understands from the arguments, which
// is why both are taken by reference. Without a display it returns false with a reason instead of
// ending the process.
bool window_toolkit_init(int& argc, char**& argv, std::string& failure) {
  if (!gtk_init_check(&argc, &argv)) {
    failure = "cannot open the display";
    return false;
  }
  return true;
}

// Makes the gtk_main call in window_run return, so the exit status stored in the shell is still
// handed back.
void window_quit() { gtk_main_quit(); }

// Blocks until the loop is left and returns 0 unless a smoke run stored another status. The
// options are copied, while the other three arguments are used by pointer and must stay alive
// throughout.
int window_run(const AppConfig& config, Bridge& bridge, DesktopOpener& opener, const WindowOptions& options) {
  Shell shell;
  shell.config = &config;
  shell.bridge = &bridge;
  shell.opener = &opener;
  shell.options = options;
  // Set before the idle callback is queued, as create_main_window reads its configuration from
  // here.
  g_shell = &shell;
  // The window is created once the loop runs.
  g_idle_add(create_main_window, nullptr);
  gtk_main();
  // `shell` ends with this function, so the pointer is cleared to keep a late channel message from
  // reaching into it.
  g_shell = nullptr;
  return shell.exit_status;
}

}  // namespace kx
