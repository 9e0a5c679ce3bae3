#include "html_pdf/export_target.hpp"

#include <sys/stat.h>
#include <system_error>

#include "external_command/external_command.hpp"
#include "lib/core/fs_plugin.hpp"
#include "lib/core/save_targets.hpp"
#include "lib/sqlite/connection.hpp"

namespace lasuro::html_pdf {
namespace {

namespace stdfs = std::filesystem;

constexpr ConversionTexts kExportTexts{"Temporärer PDF-Ordner konnte nicht erstellt werden: ",
                                       "Druckvorlage konnte nicht geschrieben werden: ",
                                       "PDF-Erzeugung fehlgeschlagen:\n"};
constexpr const char* kSaveFailedText = "PDF-Datei konnte nicht gespeichert werden: ";

}  // namespace

std::optional<stdfs::path> configured_pdf_folder(const AppHandle& app) {
  // Read-write without create: a missing database is not made here, and a
  // read-only connection could not read a database in WAL mode without its
  // shared-memory file.
  auto db = sqlite::open_main_database(app, sqlite::Access::read_write);
  if (!db) return std::nullopt;
  auto folder = db->first_text("SELECT value FROM settings WHERE key = 'pdf_output_folder'");
  if (!folder || folder->empty()) return std::nullopt;
  auto resolved = fs::resolve(*folder);
  if (!resolved) return std::nullopt;
  return *resolved;
}

Result<stdfs::path> check_export_target(const std::string& output_pdf, const std::optional<stdfs::path>& pdf_folder) {
  stdfs::path target(output_pdf);
  if (!target.is_absolute()) {
    return fail("Der Speicherort '" + output_pdf +
                "' ist kein vollständiger Pfad. Bitte den Speicherort im Speichern-Dialog wählen.");
  }
  auto named = save_targets::resolve_folder_of(target);
  const auto in_pdf_folder = [&](const stdfs::path& path) {
    return pdf_folder && !path.empty() && fs::is_within(path, *pdf_folder) && path != *pdf_folder;
  };
  const bool chosen = save_targets::was_chosen(target);
  if (!chosen && !in_pdf_folder(named)) {
    return fail("Der Speicherort '" + output_pdf +
                "' wurde nicht im Speichern-Dialog gewählt und liegt nicht im PDF-Ordner. "
                "Bitte den Speicherort im Speichern-Dialog wählen.");
  }
  // A link at the name is followed as the desktop does: the name the user
  // chose in the dialog wherever it leads, a name in the PDF folder only
  // while it stays in it.
  struct stat info {};
  if (::lstat(named.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return named;
  auto resolved = fs::resolve(named);
  if (!resolved) return fail(fs::link_leads_elsewhere(output_pdf, named));
  if (!chosen && !in_pdf_folder(*resolved)) return fail(fs::link_leads_elsewhere(output_pdf, *resolved));
  return *resolved;
}

Result<std::string> export_to_chosen_target(const std::string& html, const std::string& output_pdf,
                                            const AppHandle& app, std::string_view temp_prefix,
                                            std::string_view html_name) {
  auto allowed = check_export_target(output_pdf, configured_pdf_folder(app));
  if (!allowed) return fail(allowed.error());
  // Only folders on the way to a place the user chose are created.
  const stdfs::path target = *allowed;
  std::error_code ec;
  stdfs::create_directories(stdfs::path(output_pdf).parent_path(), ec);
  if (ec) return fail("Zielordner konnte nicht vorbereitet werden: " + ec.message());

  auto converted = convert_html(html, temp_prefix, html_name, kExportTexts);
  if (!converted) return fail(converted.error());
  auto bytes = external_command::read_file(converted->pdf);
  if (!bytes) return fail(kSaveFailedText + bytes.error());
  if (auto placed = fs::replace_file(target, *bytes); !placed) return fail(kSaveFailedText + placed.error());
  return output_pdf;
}

}  // namespace lasuro::html_pdf
