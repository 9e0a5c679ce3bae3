/*
 * Turns a raw error text into a German sentence by looking for known English phrases in table
 * order, and passes a text without a match through.
 */
#include "lib/sqlite/failure_text.hpp"

#include <array>
#include <utility>

namespace lasuro::sqlite {

std::string failure_in_german(const std::string& raw) {
  // SQLite's messages (sqlite3_errstr) and the system's (strerror) are fixed
  // English texts; the first that occurs names the condition.
  static constexpr std::array<std::pair<const char*, const char*>, 12> kConditions = {{
      {"file is not a database", "Die Datei ist keine SQLite-Datenbank."},
      {"database disk image is malformed", "Die Datei ist beschädigt oder unvollständig."},
      {"malformed database schema", "Die Datei ist beschädigt oder unvollständig."},
      {"attempt to write a readonly database", "Die Datenbank ist schreibgeschützt und kann nicht beschrieben werden."},
      {"database is locked", "Die Datenbank wird gerade von einem anderen Vorgang benutzt; bitte erneut versuchen."},
      {"database table is locked", "Die Datenbank wird gerade von einem anderen Vorgang benutzt; bitte erneut versuchen."},
      {"unable to open database file", "Die Datenbankdatei kann nicht geöffnet werden."},
      {"database or disk is full", "Der Datenträger ist voll."},
      {"No space left on device", "Der Datenträger ist voll."},
      {"disk I/O error", "Lese- oder Schreibfehler auf dem Datenträger."},
      {"Permission denied", "Keine Berechtigung für die Datei oder ihren Ordner."},
      {"Read-only file system", "Der Datenträger ist schreibgeschützt."},
  }};
  // The search is case-sensitive and finds a phrase anywhere in the text: "malformed database
  // schema (x)" matches the third entry and gives "Die Datei ist beschädigt oder unvollständig.
  // (malformed database schema (x))".
  for (const auto& [english, german] : kConditions) {
    if (raw.find(english) != std::string::npos) return std::string(german) + " (" + raw + ")";
  }
  // Compared as a whole, unlike the phrases above: "a.db: No such file or directory" is not equal
  // and comes back unchanged.
  if (raw == "No such file or directory") return "Die Datei wurde nicht gefunden. (" + raw + ")";
  return raw;
}

}  // namespace lasuro::sqlite
