#pragma once

#include <string>

namespace lasuro::acl {

// The plugin commands the page may call; everything else that begins with
// "plugin:" is refused with "Command <name> not allowed by ACL".
bool plugin_command_allowed(const std::string& full_name);

}  // namespace lasuro::acl
