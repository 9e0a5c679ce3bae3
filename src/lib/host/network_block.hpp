#pragma once

#include <functional>

#include <webkit2/webkit2.h>

namespace lasuro::host {

// The interface is compiled into the program and keeps all data in the local
// database: nothing the page shows may fetch from a server or a file. A
// letterhead with <img src="http://…"> would otherwise be fetched every time
// it is shown, and a preview frame could reach a local service. The rule set
// blocks those loads in every frame of `view`; lasuro:, data: and blob: stay
// untouched. `ready` runs once the rules are in place (or could not be
// compiled, which is reported on standard error), so the start page is
// loaded only after them.
void block_network_loads(WebKitWebView* view, std::function<void()> ready);

// WebKit opens a connection to a link's server (name lookup included) as
// soon as a navigation starts, before "decide-policy" is even asked, and
// follows <link rel=preconnect|dns-prefetch|prefetch> hints; link pings and
// looking up hosts ahead go with them, and the content rules see none of it.
// A click on a link to a server would so reach it although the navigation is
// refused. Switched off, the refusal comes first and nothing connects.
void disable_speculative_connections(WebKitSettings* settings);

}  // namespace lasuro::host
