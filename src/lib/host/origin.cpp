#include "lib/host/origin.hpp"

#include <glib.h>

namespace lasuro::host {
namespace {

constexpr const char* kRefusedText =
    "Anfrage abgelehnt: Befehle nimmt Lasuro-Ruvuva nur von seiner eigenen Oberfläche an.";

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool is_transport_body(const std::string& content_type) {
  // Media type only; parameters such as a charset may follow.
  std::string type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  g_autofree char* lower = g_ascii_strdown(type.c_str(), -1);
  std::string media = lower;
  return media == "application/json" || media == "application/octet-stream";
}

}  // namespace

std::string origin_of(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (parsed == nullptr) return {};
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme == nullptr || host == nullptr || *host == '\0') return {};
  std::string origin = std::string(scheme) + "://" + host;
  if (int port = g_uri_get_port(parsed); port != -1) origin += ":" + std::to_string(port);
  return origin;
}

bool is_app_uri(const std::string& uri) {
  g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return false;
  // GUri folds the scheme to lower case; the host is compared as written, so
  // "LOCALHOST" is another origin for us as for the web view's storage.
  const char* host = g_uri_get_host(parsed);
  return g_strcmp0(g_uri_get_scheme(parsed), kAppScheme) == 0 && g_strcmp0(host, kAppHost) == 0 &&
         g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
}

bool navigation_allowed(const std::string& uri) {
  if (is_app_uri(uri)) return true;
  if (starts_with(uri, "data:")) return true;
  if (starts_with(uri, "blob:")) return is_app_uri(uri.substr(5));
  // A new frame's empty document and a srcdoc frame show only what the page
  // itself put there; what they may call is the bridge's own check.
  return uri == "about:blank" || uri == "about:srcdoc";
}

// WebKitGTK 2.50 hands the scheme handler the method, the request URI, the
// request headers and the web view, but no initiator of its own: no
// Sec-Fetch-* headers, and the view's URI is the top document's even when a
// frame asked. What it does send:
// - Origin only on cross-origin requests in CORS mode ("null" from sandboxed
//   and data: frames, "lasuro://evil.example" from another host); the page's
//   own same-origin requests carry none, and neither do no-cors requests;
// - Referer with the requesting document's URL ("lasuro://localhost/…",
//   "about:srcdoc", "data:…"), which a document can drop but not forge.
// So the request's origin is its Origin header, else its Referer's, and it
// must be exactly the application's; a request without either is refused.
// The body must be JSON or bytes as the page's transport sends it: those
// content types cannot be sent without CORS, so a request from elsewhere that
// carries one always carries its Origin too. Only POST runs anything: images,
// links and preflights never do.
std::optional<std::string> bridge_refusal(const BridgeRequest& request) {
  if (request.method != "POST") return std::string(kRefusedText);
  if (!is_app_uri(request.uri)) return std::string(kRefusedText);
  if (!is_transport_body(request.content_type)) return std::string(kRefusedText);
  std::string origin;
  if (request.origin) origin = *request.origin;
  else if (request.referer) origin = origin_of(*request.referer);
  if (origin != kAppOrigin) return std::string(kRefusedText);
  return std::nullopt;
}

}  // namespace lasuro::host
