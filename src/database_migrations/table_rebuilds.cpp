#include "database_migrations/database_migrations.hpp"

#include "lib/not_available.hpp"

namespace lasuro::database_migrations {

Result<Unit> migrate_materials_18(const AppHandle&) { return fail(kNotAvailableText); }
Result<Unit> migrate_services_19(const AppHandle&) { return fail(kNotAvailableText); }

}  // namespace lasuro::database_migrations
