#include "backup/program_schema.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json.hpp"
#include "lib/sqlite/connection.hpp"
#include "lib/text/utf8.hpp"

namespace lasuro::backup {

std::string not_restored(const std::string& why) {
  return why + "; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.";
}

// Embedded from program_schema.json, which a test of the interface writes by
// watching the migration run and every ensure function build a database.
extern const char kProgramSchemaJson[];

namespace fs = std::filesystem;
using sqlite::Access;
using sqlite::Connection;

namespace {

constexpr const char* kMemory = ":memory:";

// A form in which a table comes into being, as SQLite stores it, and the
// migration step that makes it (none: an ensure function or a native command).
struct KnownForm {
  std::string sql;
  std::optional<std::int64_t> step;
};

// A table as the program makes it: each form that brings it into being, the
// definition of each column added later with the migration step that adds it
// where one does, the tables whatever makes it has made before it, and
// whether an ensure function or a native command makes it too (then the
// table alone does not show that its step ran).
struct KnownTable {
  std::vector<KnownForm> created;
  std::map<std::string, std::string> added_columns;
  std::map<std::string, std::int64_t> column_steps;
  std::vector<std::string> required_tables;
  bool made_outside_steps = false;
};

// An index, trigger or view, with the statement SQLite stores for it and the
// migration step that makes it, if one does.
struct KnownEntry {
  std::string type;
  std::string table;
  std::string sql;
  std::optional<std::int64_t> step;
};

// Left empty should the embedded description fail to parse: then no entry
// can be shown to be the program's own, and every backup is refused.
struct ProgramSchema {
  std::map<std::string, KnownTable> tables;
  std::map<std::string, KnownEntry> entries;
  // The numbered migration steps in the order the migration runs them.
  std::vector<std::int64_t> steps;
};

std::optional<std::int64_t> step_of(const Json& made) {
  if (!made.contains("step")) return std::nullopt;
  return made.at("step").get<std::int64_t>();
}

ProgramSchema read_program_schema() {
  ProgramSchema schema;
  const Json json = Json::parse(std::string_view(kProgramSchemaJson), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return schema;
  try {
    for (const auto& [name, table] : json.at("tables").items()) {
      KnownTable known;
      for (const auto& form : table.at("created")) {
        known.created.push_back(KnownForm{form.at("sql").get<std::string>(), step_of(form)});
      }
      for (const auto& [column, definition] : table.at("addedColumns").items()) {
        known.added_columns.emplace(column, definition.get<std::string>());
      }
      for (const auto& [column, step] : table.at("columnSteps").items()) {
        known.column_steps.emplace(column, step.get<std::int64_t>());
      }
      known.required_tables = table.at("requires").get<std::vector<std::string>>();
      known.made_outside_steps = table.at("madeOutsideSteps").get<bool>();
      schema.tables.emplace(name, std::move(known));
    }
    for (const auto& [name, entry] : json.at("entries").items()) {
      schema.entries.emplace(name, KnownEntry{entry.at("type").get<std::string>(), entry.at("table").get<std::string>(),
                                              entry.at("sql").get<std::string>(), step_of(entry)});
    }
    schema.steps = json.at("steps").get<std::vector<std::int64_t>>();
  } catch (const Json::exception&) {
    return ProgramSchema{};
  }
  return schema;
}

const ProgramSchema& program_schema() {
  static const ProgramSchema schema = read_program_schema();
  return schema;
}

// One row of sqlite_schema. The type is read the way SQLite reads it when it
// loads the schema: as a C string (a BLOB or a text with a NUL inside counts
// up to the NUL) compared without regard to ASCII case, so "Trigger" or
// "VIEW" is one.
struct SchemaRow {
  std::string type;
  std::string name;
  std::string table;
  std::optional<std::string> sql;
};

std::string type_of(const sqlite::Statement& row) {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 0));
  if (text == nullptr) return "";
  for (const char* known : {"table", "index", "trigger", "view"}) {
    if (sqlite3_stricmp(text, known) == 0) return known;
  }
  return text;
}

Result<std::vector<SchemaRow>> schema_rows(const Connection& db) {
  auto found = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid;");
  if (!found) return Failure{found.error()};
  std::vector<SchemaRow> rows;
  auto read = found.value().for_each_row([&](const sqlite::Statement& row) -> Result<Unit> {
    rows.push_back(SchemaRow{type_of(row), row.column_text(1), row.column_text(2),
                             row.column_is_null(3) ? std::nullopt : std::optional(row.column_text(3))});
    return Unit{};
  });
  if (!read) return Failure{read.error()};
  return rows;
}

// The column names of a table in their order, hidden and generated ones included.
Result<std::vector<std::string>> column_names(const Connection& db, const std::string& table) {
  auto query = db.prepare("SELECT name FROM pragma_table_xinfo(?1);");
  if (!query) return Failure{query.error()};
  if (auto bound = query.value().bind_text(1, table); !bound) return Failure{bound.error()};
  std::vector<std::string> names;
  auto read = query.value().for_each_row([&](const sqlite::Statement& row) -> Result<Unit> {
    names.push_back(row.column_text(0));
    return Unit{};
  });
  if (!read) return Failure{read.error()};
  return names;
}

// What SQLite stores for a table and the indexes it makes for the table's own
// constraints (PRIMARY KEY, UNIQUE), which have no statement of their own.
struct StoredTable {
  std::string sql;
  std::set<std::string> constraint_indexes;
};

StoredTable stored_table(const std::vector<SchemaRow>& rows, const std::string& table) {
  StoredTable stored;
  for (const auto& row : rows) {
    if (row.table != table) continue;
    if (row.type == "table") stored.sql = row.sql.value_or("");
    if (row.type == "index" && !row.sql) stored.constraint_indexes.insert(row.name);
  }
  return stored;
}

// Builds the table the way the program does, from one of its forms, then
// adds the backup's further columns in the backup's order with the program's
// own definitions. Nothing here comes from the backup but column names, and
// those only pick definitions. Answers nothing when this form cannot grow
// into the backup's columns.
std::optional<StoredTable> replay(const std::string& name, const std::string& created, const KnownTable& known,
                                  const std::vector<std::string>& columns) {
  auto scratch = Connection::open(kMemory, Access::create);
  if (!scratch || !scratch->exec(created.c_str())) return std::nullopt;
  auto base = column_names(*scratch, name);
  if (!base || base->size() > columns.size()) return std::nullopt;
  for (std::size_t i = 0; i < base->size(); ++i) {
    if ((*base)[i] != columns[i]) return std::nullopt;
  }
  for (std::size_t i = base->size(); i < columns.size(); ++i) {
    auto definition = known.added_columns.find(columns[i]);
    if (definition == known.added_columns.end()) return std::nullopt;
    const std::string add = "ALTER TABLE \"" + name + "\" ADD COLUMN " + definition->second + ";";
    if (!scratch->exec(add.c_str())) return std::nullopt;
  }
  auto rows = schema_rows(*scratch);
  if (!rows) return std::nullopt;
  return stored_table(*rows, name);
}

using Steps = std::set<std::int64_t>;

// The migration steps the backup records among the program's numbered ones:
// each is looked up on its own, so a long or foreign schema_migrations costs
// no more than these few lookups. A file without the table, or with one the
// program does not make (which is refused by itself), records none.
Result<Steps> recorded_steps(const Connection& backup, const std::vector<SchemaRow>& rows) {
  Steps recorded;
  const bool has_table = std::any_of(rows.begin(), rows.end(), [](const SchemaRow& row) {
    return row.type == "table" && row.name == "schema_migrations";
  });
  if (!has_table) return recorded;
  const Steps known(program_schema().steps.begin(), program_schema().steps.end());
  auto lookup = backup.prepare("SELECT 1 FROM schema_migrations WHERE version = ?1;");
  if (!lookup) return recorded;
  for (std::int64_t step : known) {
    auto& query = lookup.value();
    if (auto reset = query.reset(); !reset) return Failure{reset.error()};
    if (auto bound = query.bind_int64(1, step); !bound) return Failure{bound.error()};
    bool found = false;
    auto read = query.for_each_row([&](const sqlite::Statement&) -> Result<Unit> {
      found = true;
      return Unit{};
    });
    if (!read) return Failure{read.error()};
    if (found) recorded.insert(step);
  }
  return recorded;
}

// A form that a later recorded step rebuilt into another (an article number
// made text) is no longer the program's: that step does not run again.
// Steps are numbered in the order they run, as far as any of them makes a form.
bool superseded(const KnownForm& form, const KnownTable& table, const Steps& recorded) {
  if (!form.step) return false;
  return std::any_of(table.created.begin(), table.created.end(), [&](const KnownForm& other) {
    return other.step && *other.step > *form.step && recorded.count(*other.step) > 0;
  });
}

std::string joined(const std::vector<std::string>& items, const char* separator = ", ") {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Whether the backup's table is one of the program's, letter for letter:
// its statement (columns, types, defaults, keys, references, CHECK and
// generated columns all live in it) and the constraint indexes SQLite keeps
// for it, in a form the backup's recorded steps leave. `rows` is the
// backup's whole schema, `row` the table's own. Answers the form the table
// grew from, or nothing when it is not the program's.
Result<const KnownForm*> table_is_programs(const Connection& backup, const std::vector<SchemaRow>& rows,
                                           const SchemaRow& row, const Steps& recorded) {
  const KnownForm* none = nullptr;
  const auto& tables = program_schema().tables;
  auto known = tables.find(row.name);
  if (known == tables.end() || row.table != row.name || !row.sql) return none;
  const StoredTable actual = stored_table(rows, row.name);
  // SQLite's own tables (sqlite_sequence) cannot be created by a statement;
  // their text is fixed.
  if (row.name.rfind("sqlite_", 0) == 0) {
    for (const auto& created : known->second.created) {
      if (created.sql == *row.sql && actual.constraint_indexes.empty()) return &created;
    }
    return none;
  }
  auto columns = column_names(backup, row.name);
  if (!columns) return Failure{columns.error()};
  for (const auto& created : known->second.created) {
    if (superseded(created, known->second, recorded)) continue;
    auto expected = replay(row.name, created.sql, known->second, *columns);
    if (expected && expected->sql == *row.sql && expected->constraint_indexes == actual.constraint_indexes) {
      return &created;
    }
  }
  return none;
}

bool entry_is_programs(const SchemaRow& row) {
  const auto& entries = program_schema().entries;
  auto known = entries.find(row.name);
  return known != entries.end() && row.sql && known->second.type == row.type && known->second.table == row.table &&
         known->second.sql == *row.sql;
}

std::string quoted(const std::string& name) {
  return "\u201E" + text::lossy_utf8(name.substr(0, name.find('\0'))) + "\u201C";
}

std::string label(const SchemaRow& row) {
  const std::string kind = row.type == "table"     ? "Tabelle"
                           : row.type == "index"   ? "Index"
                           : row.type == "trigger" ? "Trigger"
                           : row.type == "view"    ? "Sicht"
                                                   : "Eintrag";
  return kind + " " + quoted(row.name);
}

std::string column_label(const std::string& column, const std::string& table) {
  return "Spalte " + quoted(column) + " der Tabelle " + quoted(table);
}

// The tables of the backup that are the program's, each with the form it grew from.
using OwnTables = std::map<std::string, const KnownForm*>;

// What the backup lacks although it has to hold it: a table, column or
// index that a step it records made (the step never runs again, so nothing
// would make it after the restore), and a table that whatever made one of
// its tables made first (a security settings row saying the set-up is done,
// with no user table left to sign in with). Whatever its recorded steps had
// not made yet, and the tables of areas never opened, may be missing: the
// program's own steps add them after the restore. `own_tables` are the
// backup's tables that are the program's; the others are named already.
Result<std::vector<std::string>> missing_entries(const Connection& backup, const std::vector<SchemaRow>& rows,
                                                 const std::set<std::string>& own_tables, const Steps& recorded) {
  const auto& schema = program_schema();
  std::set<std::string> tables;
  std::set<std::string> other_entries;
  for (const auto& row : rows) (row.type == "table" ? tables : other_entries).insert(row.name);
  std::set<std::string> missing_tables;
  std::vector<std::string> missing_columns;
  std::vector<std::string> missing_indexes;
  for (const auto& [name, table] : schema.tables) {
    if (tables.count(name) == 0) {
      const bool made = std::any_of(table.created.begin(), table.created.end(), [&](const KnownForm& form) {
        return form.step && recorded.count(*form.step) > 0;
      });
      if (made) missing_tables.insert(name);
      continue;
    }
    if (own_tables.count(name) == 0) continue;
    for (const auto& required : table.required_tables) {
      if (tables.count(required) == 0) missing_tables.insert(required);
    }
    if (table.column_steps.empty()) continue;
    auto columns = column_names(backup, name);
    if (!columns) return Failure{columns.error()};
    for (const auto& [column, step] : table.column_steps) {
      if (recorded.count(step) > 0 && std::find(columns->begin(), columns->end(), column) == columns->end()) {
        missing_columns.push_back(column_label(column, name));
      }
    }
  }
  for (const auto& [name, entry] : schema.entries) {
    if (entry.step && recorded.count(*entry.step) > 0 && own_tables.count(entry.table) > 0 &&
        other_entries.count(name) == 0) {
      missing_indexes.push_back("Index " + quoted(name));
    }
  }
  std::vector<std::string> missing;
  for (const auto& name : missing_tables) missing.push_back("Tabelle " + quoted(name));
  missing.insert(missing.end(), missing_columns.begin(), missing_columns.end());
  missing.insert(missing.end(), missing_indexes.begin(), missing_indexes.end());
  return missing;
}

// Where the backup's record of its steps disagrees with its tables. The
// migration runs its steps in one order and stops at the first that fails,
// so a file records the first steps of that order; versions from before
// step 13 ran theirs in ascending order. A step not recorded runs on the
// next start whatever the file holds: below a recorded step, or with its own
// work already in the file, it would change the firm's data or stop the
// program (step 10 computes every material price anew, step 14 builds its
// unique index over invoices that may share a quote meanwhile, an ALTER of a
// column that is there fails on every start). `own` are the backup's tables
// that are the program's; the others are named already.
Result<std::vector<std::string>> step_disagreements(const Connection& backup, const std::vector<SchemaRow>& rows,
                                                    const OwnTables& own, const Steps& recorded) {
  const auto& schema = program_schema();
  // The steps left out before the last recorded one, in a run of `order`.
  auto gaps_in = [&](const std::vector<std::int64_t>& order) {
    Steps gaps;
    Steps pending;
    for (std::int64_t step : order) {
      if (recorded.count(step) == 0) {
        pending.insert(step);
        continue;
      }
      gaps.insert(pending.begin(), pending.end());
      pending.clear();
    }
    return gaps;
  };
  std::vector<std::int64_t> ascending = schema.steps;
  std::sort(ascending.begin(), ascending.end());
  const Steps run_gaps = gaps_in(schema.steps);
  const Steps ascending_gaps = gaps_in(ascending);
  const Steps& gaps = ascending_gaps.size() < run_gaps.size() ? ascending_gaps : run_gaps;

  // What steps the file does not record have made in it.
  std::map<std::int64_t, std::vector<std::string>> made;
  auto unrecorded = [&](std::optional<std::int64_t> step) { return step && recorded.count(*step) == 0; };
  for (const auto& [name, form] : own) {
    const KnownTable& table = schema.tables.at(name);
    if (unrecorded(form->step) && !table.made_outside_steps) made[*form->step].push_back("Tabelle " + quoted(name));
    if (table.column_steps.empty()) continue;
    auto columns = column_names(backup, name);
    if (!columns) return Failure{columns.error()};
    for (const auto& [column, step] : table.column_steps) {
      if (unrecorded(step) && std::find(columns->begin(), columns->end(), column) != columns->end()) {
        made[step].push_back(column_label(column, name));
      }
    }
  }
  for (const auto& row : rows) {
    if (row.type == "table" || !entry_is_programs(row)) continue;
    const KnownEntry& entry = schema.entries.at(row.name);
    if (unrecorded(entry.step)) made[*entry.step].push_back(label(row));
  }

  std::vector<std::string> found;
  for (std::int64_t step : schema.steps) {
    const bool gap = gaps.count(step) > 0;
    auto work = made.find(step);
    if (!gap && work == made.end()) continue;
    std::string text = "Schritt " + std::to_string(step) + " ist nicht verzeichnet, obwohl ";
    if (gap) text += "spätere Schritte verzeichnet sind";
    if (gap && work != made.end()) text += " und ";
    if (work != made.end()) text += "die Sicherung enthält, was er anlegt (" + joined(work->second) + ")";
    found.push_back(std::move(text));
  }
  return found;
}

// The refusal of a backup that holds `what`, each entry named; nothing when
// there is none.
Result<Unit> refusal(const std::string& what, const std::vector<std::string>& foreign) {
  if (foreign.empty()) return Unit{};
  return fail(not_restored("Die Sicherung enthält " + what + " (" + joined(foreign) + ")"));
}

constexpr const char* kForeignSchema = "Tabellen, Spalten oder Indizes, die Lasuro-Ruvuva so nicht anlegt";

// The refusal of a backup that holds entries the program does not make in
// that form (`foreign`) or lacks what it made up to the backup's state
// (`missing`); nothing when there is neither.
Result<Unit> schema_refusal(const std::vector<std::string>& foreign, const std::vector<std::string>& missing) {
  if (missing.empty()) return refusal(kForeignSchema, foreign);
  std::string text = foreign.empty() ? "Der Sicherung fehlt"
                                     : "Die Sicherung enthält " + std::string(kForeignSchema) + " (" +
                                           joined(foreign) + "), und ihr fehlt";
  return fail(not_restored(text + ", was Lasuro-Ruvuva bis zu ihrem Stand angelegt hat: " + joined(missing)));
}

}  // namespace

// Every version of this application makes tables and indexes only: none of
// its migrations or ensure steps has ever created a trigger or a view. One in
// a backup was put there by someone else, and once restored a trigger runs
// with the program's own writes (saving a customer could make an employee an
// administrator) and a view answers in place of the program's data. Such a
// file is refused whole and named, before the tables are compared.
// SQLite does not load a row that names another kind of object than its
// statement creates, so a trigger filed as a table makes the file unreadable
// instead of slipping past here.
// Should a version ever create a trigger or view of its own, it is to be
// accepted here by name together with its statement as SQLite stores it, so
// that a foreign one cannot pass under a known name;
// check_schema_is_programs_own already compares such entries so.
Result<Unit> check_holds_no_foreign_code(const fs::path& path) {
  auto conn = Connection::open(path, Access::read_only);
  if (!conn) return fail(conn.error());
  auto rows = schema_rows(*conn);
  if (!rows) return fail(rows.error());
  std::vector<std::string> foreign;
  for (const auto& row : *rows) {
    if (row.type == "trigger" || row.type == "view") foreign.push_back(label(row));
  }
  return refusal("Programmcode, den Lasuro-Ruvuva nicht anlegt", foreign);
}

// A backup replaces everything, and the program trusts its own schema in
// every statement it sends: a column that is really generated, a CHECK the
// program never wrote or an index of someone else's would make each later
// write fail, or quietly answer for the program's data (every user an
// administrator). So each entry of the backup has to be the program's own,
// compared as SQLite stores it; and only what a later ensure step or
// migration still creates may be missing: a column that a recorded step
// added and that is gone makes every read of it fail, a unique index gone
// lets two invoices come from one quote. Nor may a step the file does not
// record have left its work in it, or be missing below a recorded one: the
// next start would run it again over the restored data.
Result<Unit> check_schema_is_programs_own(const fs::path& path) {
  auto conn = Connection::open(path, Access::read_only);
  if (!conn) return fail(conn.error());
  auto rows = schema_rows(*conn);
  if (!rows) return fail(rows.error());
  auto recorded = recorded_steps(*conn, *rows);
  if (!recorded) return fail(recorded.error());
  std::set<std::string> tables;
  std::set<std::string> own_tables;
  OwnTables own_forms;
  std::vector<std::string> foreign;
  for (const auto& row : *rows) {
    if (row.type != "table") continue;
    tables.insert(row.name);
    auto checked = table_is_programs(*conn, *rows, row, *recorded);
    if (!checked) return fail(checked.error());
    if (*checked == nullptr) continue;
    own_tables.insert(row.name);
    own_forms.emplace(row.name, *checked);
  }
  for (const auto& row : *rows) {
    bool own = false;
    if (row.type == "table") {
      own = own_tables.count(row.name) > 0;
    } else if (row.type == "index" && !row.sql) {
      // A constraint index: its table's check compared it, and a foreign
      // table is named itself.
      own = tables.count(row.table) > 0;
    } else {
      own = entry_is_programs(row);
    }
    if (!own) foreign.push_back(label(row));
  }
  auto missing = missing_entries(*conn, *rows, own_tables, *recorded);
  if (!missing) return fail(missing.error());
  if (auto refused = schema_refusal(foreign, *missing); !refused) return refused;
  auto disagreements = step_disagreements(*conn, *rows, own_forms, *recorded);
  if (!disagreements) return fail(disagreements.error());
  if (disagreements->empty()) return Unit{};
  return fail(not_restored("Die Migrationsschritte der Sicherung stimmen nicht mit ihren Tabellen überein: " +
                           joined(*disagreements, "; ")));
}

}  // namespace lasuro::backup
