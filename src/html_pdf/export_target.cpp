#include "html_pdf/export_target.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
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

// A name beside the target that no other writer uses: hidden, and with a
// random part so that two exports to one folder never meet.
stdfs::path sibling_name(const stdfs::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
}

// The folder entry is part of what must survive a crash after the rename.
void sync_folder(const stdfs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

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
  stdfs::path temporary = sibling_name(target);
  auto written = external_command::write_new_file(temporary, bytes, 0666, true);
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temporary.c_str());
    return fail(os_error_text(err));
  }
  sync_folder(target.parent_path());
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
