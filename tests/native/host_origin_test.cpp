// Which requests the bridge answers and where the view may go, decided from
// what the web view tells the scheme handler.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/host/origin.hpp"

namespace {

using lasuro::host::BridgeRequest;
using lasuro::host::bridge_refusal;
using lasuro::host::navigation_allowed;

constexpr const char* kCall = "lasuro://localhost/__bridge/plugin%3Asql%7Cexecute";

// The page transport's request as WebKit delivers it: same origin, so no
// Origin header, and the page's own address as Referer.
BridgeRequest from_page() {
  // The initializers go by position: method, address, content type, Origin, Referer. Several of
  // them are strings, so reordering the fields of BridgeRequest could still compile and silently
  // change what the cases test.
  return BridgeRequest{"POST", kCall, "application/json", std::nullopt, "lasuro://localhost/index.html"};
}

// A row names the request and whether the bridge has to answer it; the reason for a refusal is not
// part of the table.
struct RequestCase {
  const char* what;
  BridgeRequest request;
  bool answered;
};

TEST(BridgeRefusal, AnswersOnlyThePageTransportsPostFromTheOwnOrigin) {
  // Starts each row from a new copy of the accepted page request and applies only the given
  // change. A refusal can then be put down to that change, and no row affects another.
  auto with = [](auto change) {
    BridgeRequest r = from_page();
    change(r);
    return r;
  };
  // The rows for Origin and Referer work as pairs. An own Origin is enough with the Referer
  // removed, while the Origin "null" is refused although the page's good Referer is still there.
  // Content types are matched without their parameters, so the charset suffix passes.
  const RequestCase cases[] = {
      {"page, JSON", from_page(), true},
      {"page, bytes", with([](auto& r) { r.content_type = "application/octet-stream"; }), true},
      {"page, JSON with charset", with([](auto& r) { r.content_type = "application/json; charset=UTF-8"; }), true},
      {"explicit own Origin", with([](auto& r) { r.origin = "lasuro://localhost"; r.referer.reset(); }), true},
      {"GET from an image", with([](auto& r) { r.method = "GET"; r.content_type = ""; r.referer.reset(); }), false},
      {"OPTIONS preflight", with([](auto& r) { r.method = "OPTIONS"; }), false},
      {"lower-case method", with([](auto& r) { r.method = "post"; }), false},
      {"no-cors text/plain", with([](auto& r) { r.content_type = "text/plain"; }), false},
      {"form post", with([](auto& r) { r.content_type = "application/x-www-form-urlencoded"; }), false},
      {"no content type", with([](auto& r) { r.content_type = ""; }), false},
      {"opaque origin", with([](auto& r) { r.origin = "null"; r.referer = "about:srcdoc"; }), false},
      {"srcdoc referer only", with([](auto& r) { r.referer = "about:srcdoc"; }), false},
      {"data: referer only", with([](auto& r) { r.referer = "data:text/html,<script>"; }), false},
      {"neither origin nor referer", with([](auto& r) { r.referer.reset(); }), false},
      {"another host's origin", with([](auto& r) { r.origin = "lasuro://evil.example"; }), false},
      {"Origin decides over Referer", with([](auto& r) { r.origin = "null"; }), false},
      {"own origin with a port", with([](auto& r) { r.origin = "lasuro://localhost:8080"; }), false},
      {"look-alike host in referer", with([](auto& r) { r.referer = "lasuro://localhost.evil.example/"; }), false},
      {"other scheme in referer", with([](auto& r) { r.referer = "https://localhost/index.html"; }), false},
      {"request to another host",
       with([](auto& r) { r.uri = "lasuro://evil.example/__bridge/x"; r.referer = "lasuro://evil.example/"; }), false},
      {"request with user info", with([](auto& r) { r.uri = "lasuro://a@localhost/__bridge/x"; }), false},
  };
  for (const auto& c : cases) {
    auto refusal = bridge_refusal(c.request);
    // bridge_refusal returns a reason or nothing, so an answered request is one without a value;
    // hence the negation.
    EXPECT_EQ(!refusal.has_value(), c.answered) << c.what;
    // A refusal has to carry some text, but its wording is left open here.
    if (refusal) EXPECT_FALSE(refusal->empty()) << c.what;
  }
}

TEST(Navigation, OnlyTheOwnOriginAndThePagesDataAndBlobUrls) {
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"lasuro://localhost/index.html", true},
      {"lasuro://localhost/irgendwo/tief?x=1#a", true},
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"blob:lasuro://localhost/8f0c2b1e-1d7a-4c56-9a7f-0d1e2f3a4b5c", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"lasuro://evil.example/", false},
      {"lasuro://localhost.evil.example/", false},
      {"lasuro://localhost:1234/", false},
      {"lasuro://user@localhost/", false},
      {"lasuro:index.html", false},
      {"blob:null/8f0c2b1e-1d7a-4c56-9a7f-0d1e2f3a4b5c", false},
      {"blob:https://example.invalid/x", false},
      {"https://example.invalid/", false},
      {"file:///etc/passwd", false},
      {"about:config", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  // The empty address in the last row prints as nothing, so a failure message that ends without an
  // address means that row.
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri), c.allowed) << c.uri;
}

}  // namespace
