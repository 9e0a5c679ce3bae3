/*
 * Rebuilds a table whose column types must change, driven by a TableRebuild that supplies the SQL
 * and message texts. run_table_rebuild finds the database, stops early if the version is already
 * recorded, and switches foreign keys off around the transaction. Inside it, rows are counted,
 * copied into a new table and counted again; then the tables are swapped, references checked and
 * the version recorded. The steps depend on this order: the counts are compared while both tables
 * exist, and the version is written only after the checks have passed.
 */
#include "database_migrations/table_rebuilds.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "database_migrations/database_migrations.hpp"
#include "lib/sqlite/transaction.hpp"

namespace lasuro::database_migrations {

// Fields are positional and follow TableRebuild's order; adjacent literals join into one string
// until a comma ends the field. The copy turns article_number into text, so 7 becomes '7', and
// replaces nulls in the last four columns with 0, which NOT NULL would otherwise refuse. Columns
// are listed by name, so one missing from the list is lost at the swap.
const TableRebuild kMaterialsRebuild18{
    18,
    "materials",
    "SELECT EXISTS(SELECT 1 FROM schema_migrations WHERE version=18)",
    "SELECT COUNT(*) FROM materials",
    "DROP TABLE IF EXISTS materials_new;"
    "CREATE TABLE materials_new ("
    "id TEXT PRIMARY KEY NOT NULL,"
    "article_number TEXT NOT NULL UNIQUE,"
    "name TEXT NOT NULL,"
    "description TEXT NOT NULL DEFAULT '',"
    "unit TEXT NOT NULL DEFAULT 'Stk.',"
    "purchase_price REAL NOT NULL DEFAULT 0,"
    "sale_price REAL NOT NULL DEFAULT 0,"
    "stock_quantity REAL NOT NULL DEFAULT 0,"
    "minimum_stock REAL NOT NULL DEFAULT 0,"
    "supplier TEXT NOT NULL DEFAULT '',"
    "active INTEGER NOT NULL DEFAULT 1,"
    "created_at TEXT NOT NULL,"
    "updated_at TEXT NOT NULL,"
    "freight_percent REAL NOT NULL DEFAULT 0,"
    "calculation_purchase_price REAL NOT NULL DEFAULT 0,"
    "material_markup_percent REAL NOT NULL DEFAULT 0,"
    "calculated_sale_price REAL NOT NULL DEFAULT 0"
    ");"
    "INSERT INTO materials_new (id, article_number, name, description, unit, purchase_price, sale_price, "
    "stock_quantity, minimum_stock, supplier, active, created_at, updated_at, freight_percent, "
    "calculation_purchase_price, material_markup_percent, calculated_sale_price) "
    "SELECT id, CAST(article_number AS TEXT), name, description, unit, purchase_price, sale_price, "
    "stock_quantity, minimum_stock, supplier, active, created_at, updated_at, COALESCE(freight_percent,0), "
    "COALESCE(calculation_purchase_price,0), COALESCE(material_markup_percent,0), "
    "COALESCE(calculated_sale_price,0) FROM materials;",
    "SELECT COUNT(*) FROM materials_new",
    "DROP TABLE materials;"
    "ALTER TABLE materials_new RENAME TO materials;",
    "INSERT OR IGNORE INTO schema_migrations (version) VALUES (18)",
    "Materialmigration unvollständig: ",
    "Migration 18: ",
};

// Nothing is defaulted in this copy: a null in any column except labor_rate_profile_id breaks a
// NOT NULL rule and fails the whole rebuild.
const TableRebuild kServicesRebuild19{
    19,
    "service_catalog",
    "SELECT EXISTS(SELECT 1 FROM schema_migrations WHERE version=19)",
    "SELECT COUNT(*) FROM service_catalog",
    "DROP TABLE IF EXISTS service_catalog_new;"
    "CREATE TABLE service_catalog_new ("
    "id TEXT PRIMARY KEY NOT NULL,"
    "service_number TEXT NOT NULL UNIQUE,"
    "name TEXT NOT NULL,"
    "description TEXT NOT NULL DEFAULT '',"
    "unit TEXT NOT NULL DEFAULT 'm²',"
    "time_per_unit REAL NOT NULL DEFAULT 0,"
    "labor_rate_profile_id TEXT,"
    "hourly_rate REAL NOT NULL DEFAULT 0,"
    "labor_cost REAL NOT NULL DEFAULT 0,"
    "equipment_cost REAL NOT NULL DEFAULT 0,"
    "other_cost REAL NOT NULL DEFAULT 0,"
    "material_cost REAL NOT NULL DEFAULT 0,"
    "base_cost REAL NOT NULL DEFAULT 0,"
    "markup_percent REAL NOT NULL DEFAULT 0,"
    "calculated_price REAL NOT NULL DEFAULT 0,"
    "sale_price REAL NOT NULL DEFAULT 0,"
    "active INTEGER NOT NULL DEFAULT 1,"
    "created_at TEXT NOT NULL,"
    "updated_at TEXT NOT NULL"
    ");"
    "INSERT INTO service_catalog_new (id, service_number, name, description, unit, time_per_unit, "
    "labor_rate_profile_id, hourly_rate, labor_cost, equipment_cost, other_cost, material_cost, base_cost, "
    "markup_percent, calculated_price, sale_price, active, created_at, updated_at) "
    "SELECT id, CAST(service_number AS TEXT), name, description, unit, time_per_unit, "
    "labor_rate_profile_id, hourly_rate, labor_cost, equipment_cost, other_cost, material_cost, base_cost, "
    "markup_percent, calculated_price, sale_price, active, created_at, updated_at FROM service_catalog;",
    "SELECT COUNT(*) FROM service_catalog_new",
    "DROP TABLE service_catalog;"
    "ALTER TABLE service_catalog_new RENAME TO service_catalog;",
    "INSERT OR IGNORE INTO schema_migrations (version) VALUES (19)",
    "Leistungsmigration unvollständig: ",
    "Migration 19: ",
};

namespace {

// Everything between BEGIN IMMEDIATE and COMMIT; any failure rolls back.
Result<Unit> rebuild_in_transaction(const sqlite::Connection& db, const TableRebuild& rebuild) {
  // The write lock is taken before the first count, so no other connection can add or remove rows
  // between counting and copying.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return Failure{transaction.error()};

  auto before = db.first_integer(rebuild.count_old);
  if (!before) return fail(before.error());
  // The batch first drops a leftover new table, which would otherwise make CREATE TABLE fail.
  if (auto copied = db.exec(rebuild.copy_batch); !copied) return copied;
  auto after = db.first_integer(rebuild.count_new);
  if (!after) return fail(after.error());
  // With 10 rows before and 9 after, the materials rebuild fails with "Materialmigration
  // unvollständig: 9 von 10".
  if (*after != *before) {
    return fail(rebuild.incomplete_prefix + std::to_string(*after) + " von " + std::to_string(*before));
  }

  // The old table goes first because its name must be free for the rename. Other tables refer to
  // it by name, so their references then lead to the new table.
  if (auto swapped = db.exec(rebuild.swap_batch); !swapped) return swapped;
  // The whole database is checked, not only the rebuilt table: with
  // enforcement off, nothing else would notice a row that lost its parent.
  auto violations = db.first_integer("SELECT COUNT(*) FROM pragma_foreign_key_check");
  if (!violations) return fail(violations.error());
  // A violation that already existed in an unrelated table counts as well and blocks the migration
  // until it is resolved.
  if (*violations != 0) {
    return fail(rebuild.foreign_key_prefix + std::to_string(*violations) + " Fremdschlüsselfehler");
  }

  // Recorded in the same transaction as the swap, so the version and the new table take effect
  // together or not at all.
  if (auto recorded = db.exec(rebuild.record_statement); !recorded) return recorded;
  return transaction.value().commit();
}

}  // namespace

Result<Unit> run_table_rebuild(const AppHandle& handle, const TableRebuild& rebuild,
                               std::chrono::milliseconds busy_timeout) {
  auto path = sqlite::main_database_path(handle);
  if (!path) return fail(path.error());

  std::error_code ec;
  // The error_code overload does not throw; a missing file, a folder or an unreadable path all
  // give false and end here.
  if (!std::filesystem::is_regular_file(*path, ec)) return fail("SQLite-Datenbank nicht gefunden.");

  auto connection = sqlite::Connection::open(*path, sqlite::Access::read_write, busy_timeout);
  if (!connection) return fail(connection.error());
  const sqlite::Connection& db = *connection;

  auto applied = db.first_integer(rebuild.version_query);
  if (!applied) return fail(applied.error());
  // A recorded version makes a repeated call succeed without writing anything.
  if (*applied != 0) return Unit{};

  // Only takes effect outside a transaction; with enforcement on, dropping the
  // old table would delete or refuse through the references of other tables.
  if (auto off = db.exec("PRAGMA foreign_keys=OFF;"); !off) return off;
  Result<Unit> outcome = rebuild_in_transaction(db, rebuild);
  if (auto on = db.exec("PRAGMA foreign_keys=ON;"); !on) return on;
  return outcome;
}

Result<Unit> migrate_materials_18(const AppHandle& handle) {
  return run_table_rebuild(handle, kMaterialsRebuild18);
}

Result<Unit> migrate_services_19(const AppHandle& handle) {
  return run_table_rebuild(handle, kServicesRebuild19);
}

}  // namespace lasuro::database_migrations
