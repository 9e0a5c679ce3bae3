#pragma once

#include <optional>
#include <string>

namespace lasuro::host {

// The one origin the application's page is served from. Nothing else under
// the scheme is served, shown or answered.
inline constexpr const char* kAppScheme = "lasuro";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "lasuro://localhost";

// scheme://host[:port] of an absolute hierarchical URI; "" when it has none
// (data:, about:, a URI that does not parse).
std::string origin_of(const std::string& uri);

bool is_app_uri(const std::string& uri);

// Where the view may go: the application's own origin, data: URLs and the
// page's own blob: URLs (logos, PDF previews), and the two inert documents a
// frame starts with.
bool navigation_allowed(const std::string& uri);

// What the scheme handler knows of one bridge request.
struct BridgeRequest {
  std::string method;
  std::string uri;
  std::string content_type;
  std::optional<std::string> origin;   // the Origin header
  std::optional<std::string> referer;  // the Referer header
};

// Answers why the request must not reach any command, or nothing when it is
// the page transport's request from the application's own page.
std::optional<std::string> bridge_refusal(const BridgeRequest& request);

}  // namespace lasuro::host
