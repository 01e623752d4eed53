/*
 * Answers the page scheme from the embedded files and holds web views to that scheme. The context
 * must be made first, since it registers the handler that serves the addresses built by page_uri;
 * each view is then connected to the policy check separately.
 */
#include "app/host/desktop_page.h"

#include <gio/gio.h>

#include <utility>

#include "platform/dirs.h"
#include "platform/page_files.h"

namespace qm {

namespace {

// The prefix tested in on_decide_policy spells this name out again, so the two must change
// together.
constexpr const char* kScheme = "quillmark";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto page = lookup_page_file(path ? path : "/");
  if (!page) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // WebKit reads the stream after this function has returned, so the body moves to the heap and is
  // deleted when the last reference to the bytes goes.
  auto* body = new std::string(std::move(page->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(resp, page->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, resp);
  // These drop only the local references: the response keeps the stream, and the stream keeps the
  // bytes, for as long as they are needed.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    // TRUE means the decision has been made here; the FALSE at the end leaves it to WebKit's
    // default handling.
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The page stays on its own scheme; links open through the open_url command.
    if (uri && !g_str_has_prefix(uri, "quillmark:") && !g_str_has_prefix(uri, "about:")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

WebKitWebContext* make_page_context() {
  const std::string data = app_data_dir();
  const std::string cache = app_local_data_dir();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data + "/webview").c_str(), "base-cache-directory", (cache + "/webview").c_str(),
      nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, kScheme, &serve_page, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  return context;
}

std::string page_uri(const std::string& page) { return std::string(kScheme) + "://app/" + page; }

void keep_view_on_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
}

}  // namespace qm
