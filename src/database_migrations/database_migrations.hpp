/*
 * Declares the two migration commands, each rebuilding one table unless its version is already
 * recorded.
 */
#pragma once

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::database_migrations {

Result<Unit> migrate_materials_18(const AppHandle& handle);
Result<Unit> migrate_services_19(const AppHandle& handle);

}  // namespace lasuro::database_migrations
