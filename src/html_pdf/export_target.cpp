#include "html_pdf/export_target.hpp"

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

std::string os_error_text(int err) { return std::generic_category().message(err); }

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

Result<Unit> check_export_target(const std::string& output_pdf, const std::optional<stdfs::path>& pdf_folder) {
  stdfs::path target(output_pdf);
  if (!target.is_absolute()) {
    return fail("Der Speicherort '" + output_pdf +
                "' ist kein vollständiger Pfad. Bitte den Speicherort im Speichern-Dialog wählen.");
  }
  if (save_targets::was_chosen(target)) return Unit{};
  auto resolved = save_targets::resolve_folder_of(target);
  if (pdf_folder && !resolved.empty() && fs::is_within(resolved, *pdf_folder) && resolved != *pdf_folder) {
    return Unit{};
  }
  return fail("Der Speicherort '" + output_pdf +
              "' wurde nicht im Speichern-Dialog gewählt und liegt nicht im PDF-Ordner. "
              "Bitte den Speicherort im Speichern-Dialog wählen.");
}

Result<Unit> replace_file(const stdfs::path& target, std::string_view bytes) {
  if (auto error = fs::replace_whole(target, bytes)) return fail(os_error_text(error.value()));
  return Unit{};
}

Result<std::string> export_to_chosen_target(const std::string& html, const std::string& output_pdf,
                                            const AppHandle& app, std::string_view temp_prefix,
                                            std::string_view html_name) {
  if (auto allowed = check_export_target(output_pdf, configured_pdf_folder(app)); !allowed) {
    return fail(allowed.error());
  }
  // Only folders on the way to a place the user chose are created.
  stdfs::path target(output_pdf);
  std::error_code ec;
  stdfs::create_directories(target.parent_path(), ec);
  if (ec) return fail("Zielordner konnte nicht vorbereitet werden: " + ec.message());

  auto converted = convert_html(html, temp_prefix, html_name, kExportTexts);
  if (!converted) return fail(converted.error());
  auto bytes = external_command::read_file(converted->pdf);
  if (!bytes) return fail(kSaveFailedText + bytes.error());
  if (auto placed = replace_file(target, *bytes); !placed) return fail(kSaveFailedText + placed.error());
  return output_pdf;
}

}  // namespace lasuro::html_pdf
