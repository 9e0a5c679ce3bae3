#include "zugferd_pipeline/zugferd_pipeline.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "external_command/external_command.hpp"
#include "lib/core/fs_plugin.hpp"
#include "zugferd_pipeline/renderer_script.hpp"
#include "xml_tools/xml_tools.hpp"
#include "zugferd_xml_validation/zugferd_xml_validation.hpp"

namespace lasuro::zugferd_pipeline {
namespace {

namespace ec = external_command;
namespace fs = std::filesystem;

constexpr const char* kWorkFolder = ".kovarin-zugferd";
constexpr const char* kSchema = "zugferd/2.5.2/EN16931/Factur-X_1.09.2_EN16931.xsd";
constexpr const char* kSchematron = "zugferd/2.5.2/EN16931/_XSLT_EN16931/FACTUR-X_EN16931.xslt";
constexpr const char* kVeraPdfJar = "verapdf/cli-1.30.2.jar";
// Set only by the test harnesses: veraPDF is not packaged, so they put a
// stand-in jar with canned verdicts there.
constexpr const char* kVeraPdfOverride = "LASURO_TEST_VERAPDF_JAR";

std::string& renderer_python() {
  static std::string program = ec::kSystemPython;
  return program;
}

fs::path verapdf_jar(const fs::path& resources) {
  const char* override_jar = std::getenv(kVeraPdfOverride);
  if (override_jar != nullptr && *override_jar != '\0') return override_jar;
  return resources / kVeraPdfJar;
}

std::string child_text(const ec::Outcome& outcome) { return ec::lossy_utf8(outcome.out) + ec::lossy_utf8(outcome.err); }

// Replaces the file's content; the work folder's copies are rewritten on
// every run.
std::string lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void remove_all(std::string& text, const std::string& part) {
  if (part.empty()) return;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

void set_renderer_python(std::string program) { renderer_python() = std::move(program); }

fs::path work_folder_for(const std::string& output_pdf) {
  fs::path parent = fs::path(output_pdf).parent_path();
  // An empty path and the root have no folder above them to work in.
  if (output_pdf.empty() || parent.empty() || fs::path(output_pdf) == parent) parent = ".";
  return parent / kWorkFolder;
}

bool verapdf_passed(const std::string& output, bool exited_ok, const std::string& pdf_path) {
  // veraPDF's text format names the checked file: words in its path must not
  // decide the verdict.
  std::string text = output;
  remove_all(text, pdf_path);
  text = lower(text);
  if (text.find("non-compliant") != std::string::npos || text.find("non compliant") != std::string::npos ||
      text.find("iscompliant=\"false\"") != std::string::npos) {
    return false;
  }
  if (!exited_ok || text.find("failed") != std::string::npos) return false;
  auto start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text.compare(start, 4, "fail") == 0) return false;
  if (start != std::string::npos && text.compare(start, 4, "pass") == 0) return true;
  return text.find("compliant") != std::string::npos || text.find("passed") != std::string::npos ||
         text.find("iscompliant=\"true\"") != std::string::npos;
}

Result<HybridInvoiceResult> create_zugferd_pdfa3(const AppHandle& handle, const std::string& html,
                                                 const std::string& xml, const std::string& output_pdf,
                                                 const std::optional<std::string>&) {
  auto resources = handle.resource_dir();
  if (!resources) return fail("Lasuro-Ruvuva-Ressourcenverzeichnis: " + resources.error());
  const fs::path schema = *resources / kSchema;
  const fs::path schematron = *resources / kSchematron;
  const fs::path jar = verapdf_jar(*resources);
  const fs::path work = work_folder_for(output_pdf);

  std::error_code error;
  fs::create_directories(work, error);
  if (error) return fail("Arbeitsordner: " + error.message());

  // The user's work folder keeps the three files for inspection; what is
  // checked, rendered and embedded are private copies, so no other process
  // can change the XML between the check and the embedding.
  const std::pair<const char*, const std::string*> files[] = {
      {"invoice.html", &html}, {"factur-x.xml", &xml}, {"factur_x_renderer.py", nullptr}};
  const std::string script = kRendererScript;
  const char* const write_errors[] = {"HTML schreiben: ", "XML schreiben: ", "Factur-X-Renderer schreiben: "};
  for (std::size_t i = 0; i < 3; ++i) {
    auto written = lasuro::fs::replace_file(work / files[i].first, files[i].second ? *files[i].second : script);
    if (!written) return fail(write_errors[i] + written.error());
  }
  auto private_dir = ec::TempDir::create("kovarin-zugferd");
  if (!private_dir) return fail("Arbeitsordner: " + private_dir.error());
  fs::path copies[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto copy = private_dir->write_file(files[i].first, files[i].second ? *files[i].second : script);
    if (!copy) return fail(write_errors[i] + copy.error());
    copies[i] = *copy;
  }

  // The invoice XML this application makes is UTF-8 without a DOCTYPE; one
  // that has one, or comes in an encoding where one could hide, is not the
  // invoice's and is refused as failing the check.
  if (auto refusal = xml_tools::refusal_of_document("XML", xml)) {
    return fail("Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: " + *refusal);
  }
  auto check = zugferd_xml_validation::validate_zugferd_xml_paths(copies[1].string(), schema.string(),
                                                                  schematron.string());
  if (!check.available) {
    return fail("Offizielle ZUGFeRD-XML-Prüfung nicht verfügbar: " + check.summary + "\n" + check.details);
  }
  if (!check.ok) {
    return fail("Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: " + check.summary + "\n" + check.details);
  }

  // The renderer writes into the private folder; only a finished, non-empty
  // PDF takes the place of the user's file, so a rendering that breaks off
  // never destroys an e-invoice saved there before.
  const fs::path rendered_pdf = private_dir->path() / "rechnung.pdf";
  auto rendered = ec::run({renderer_python(),
                           {copies[2].string(), copies[0].string(), copies[1].string(), rendered_pdf.string()},
                           {"LD_LIBRARY_PATH", "PYTHONHOME", "PYTHONPATH"}});
  if (!rendered) return fail("Factur-X-Renderer konnte nicht gestartet werden: " + rendered.error());
  const std::string renderer_output = child_text(*rendered);
  struct stat info {};
  if (!rendered->succeeded() || stat(rendered_pdf.c_str(), &info) != 0 || info.st_size == 0) {
    return fail("PDF/A-3-Erzeugung fehlgeschlagen:\n" + renderer_output);
  }
  auto pdf_bytes = ec::read_file(rendered_pdf);
  if (!pdf_bytes) return fail("PDF/A-3-Datei konnte nicht gespeichert werden: " + pdf_bytes.error());
  if (auto placed = lasuro::fs::replace_file(output_pdf, *pdf_bytes); !placed) {
    return fail("PDF/A-3-Datei konnte nicht gespeichert werden: " + placed.error());
  }

  auto checked = ec::run({"java", {"-jar", jar.string(), "-f", "3b", "--format", "text", ec::path_argument(output_pdf)}, {}});
  if (!checked) return fail("veraPDF konnte nicht gestartet werden: " + checked.error());
  const std::string verapdf_output = child_text(*checked);
  const bool passed = verapdf_passed(verapdf_output, checked->succeeded(), output_pdf);

  HybridInvoiceResult result;
  result.ok = passed;
  result.pdf_path = output_pdf;
  result.validation_summary =
      passed ? "veraPDF: PDF/A-3b-Prüfung bestanden." : "veraPDF: PDF/A-3b-Prüfung nicht bestanden.\n" + verapdf_output;
  result.renderer_summary = ec::trim(renderer_output).empty()
                                ? "WeasyPrint: PDF/A-3b mit Factur-X-XMP und eingebetteter factur-x.xml erzeugt."
                                : "WeasyPrint:\n" + renderer_output;
  return result;
}

Result<ToolStatus> zugferd_tool_status(const AppHandle& handle) {
  ToolStatus status;
  auto weasyprint = ec::run({"weasyprint", {"--version"}, {"PYTHONHOME", "PYTHONPATH"}});
  status.weasyprint = static_cast<bool>(weasyprint);
  auto resources = handle.resource_dir();
  if (resources) {
    const fs::path jar = verapdf_jar(*resources);
    std::error_code error;
    if (fs::is_regular_file(jar, error)) {
      auto version = ec::run({"java", {"-jar", jar.string(), "--version"}, {}});
      status.verapdf = version && version->succeeded();
    }
  }
  return status;
}

}  // namespace lasuro::zugferd_pipeline
