#include "lib/host/network_block.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace lasuro::host {
namespace {

// Content-blocker rules as WebKit reads them: URL filters are matched without
// regard to case, and their expressions know no "|", hence a rule per scheme.
constexpr const char* kRules = R"([
  {"trigger": {"url-filter": "^https?:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^wss?:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^ftps?:"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^file:"}, "action": {"type": "block"}}
])";
constexpr const char* kRuleSetId = "lasuro-no-network";

struct Pending {
  WebKitWebView* view = nullptr;
  WebKitUserContentFilterStore* store = nullptr;
  std::string folder;
  std::function<void()> ready;

  ~Pending() {
    if (store != nullptr) g_object_unref(store);
    g_object_unref(view);
    // The compiled rules stay mapped in memory; the stored file is no longer needed.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

void report(const char* what, const char* cause) {
  std::fprintf(stderr, "Netzwerksperre der Oberfläche konnte nicht eingerichtet werden (%s): %s\n", what, cause);
  std::fflush(stderr);
}

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer user_data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(user_data));
  g_autoptr(GError) error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  if (filter == nullptr) {
    report("Regeln", error != nullptr ? error->message : "unbekannt");
  } else {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(pending->view), filter);
    webkit_user_content_filter_unref(filter);
  }
  pending->ready();
}

// WebKit's names of the features behind the speculative connections. An
// unknown name (a WebKit that renamed one) is reported, not ignored.
constexpr std::string_view kSpeculativeFeatures[] = {"LinkPreconnect", "LinkDNSPrefetch", "LinkPrefetch",
                                                     "LinkPreconnectEarlyHints"};

}  // namespace

void disable_speculative_connections(WebKitSettings* settings) {
  // Off by default in this WebKit and deprecated, but a link's host looked
  // up ahead and an <a ping> sent on a click are the same leak: kept off
  // explicitly (as properties, which carry no deprecation warning).
  g_object_set(settings, "enable-dns-prefetching", FALSE, "enable-hyperlink-auditing", FALSE, nullptr);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (std::string_view wanted : kSpeculativeFeatures) {
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (wanted != webkit_feature_get_identifier(feature)) continue;
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
      found = true;
    }
    if (!found) report("Vorabverbindungen", ("unbekannte WebKit-Funktion " + std::string(wanted)).c_str());
  }
  webkit_feature_list_unref(features);
}

void block_network_loads(WebKitWebView* view, std::function<void()> ready) {
  auto pending = std::make_unique<Pending>();
  pending->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  pending->ready = std::move(ready);
  // WebKit compiles the rules into a file of a folder it is given; a private
  // folder of this run, removed once the rules are loaded.
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* folder = g_dir_make_tmp("lasuro-filter-XXXXXX", &error);
  if (folder == nullptr) {
    report("Ordner", error != nullptr ? error->message : "unbekannt");
    pending->ready();
    return;
  }
  pending->folder = folder;
  pending->store = webkit_user_content_filter_store_new(folder);
  g_autoptr(GBytes) rules = g_bytes_new_static(kRules, std::char_traits<char>::length(kRules));
  WebKitUserContentFilterStore* store = pending->store;
  webkit_user_content_filter_store_save(store, kRuleSetId, rules, nullptr, on_filter_saved, pending.release());
}

}  // namespace lasuro::host
