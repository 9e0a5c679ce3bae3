#pragma once

#include <filesystem>
#include <string>

#include "lib/result.hpp"

namespace lasuro::backup {

// Every refusal of a chosen backup ends alike: `why` is a clause with the
// backup as its subject, followed by "; sie wird nicht wiederhergestellt."
// and the note that the current database is unchanged.
std::string not_restored(const std::string& why);

// Whether the database file holds no trigger and no view, which no version of
// this program makes. Answers the German refusal naming each one, or the
// database's error text.
Result<Unit> check_holds_no_foreign_code(const std::filesystem::path& path);

// Whether every table, index, trigger and view of the database file is one
// that this program's migrations, ensure steps and native commands make, in a
// form one of its versions makes, and whether the file holds what its
// recorded migration steps made, and whether those recorded steps agree with
// its tables (none left out below a recorded one, none unrecorded whose work
// is in the file). What the program has but the file lacks is fine where the
// program's own steps still make it after a restore: tables of areas never
// opened, what later steps add. Answers the German refusal naming what is
// foreign, missing or unrecorded, or the database's error text.
Result<Unit> check_schema_is_programs_own(const std::filesystem::path& path);

}  // namespace lasuro::backup
