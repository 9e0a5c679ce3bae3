/*
 * Lists the CUPS queues, reads a queue's options and submits print jobs by running the
 * command-line tools lpstat, lpoptions and lp. Both print functions check their arguments and the
 * queue first, then build the argument list for lp and hand it to one shared submit step. HTML is
 * converted to a PDF on the way, while an existing PDF is passed on directly. Nothing is cached:
 * the queue list is fetched again for each check, so a printer that has been removed is noticed.
 */
#include "printer/printer.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include "external_command/external_command.hpp"
#include "html_pdf/conversion.hpp"
#include "html_pdf/html_pdf.hpp"

namespace lasuro::printer {
namespace {

namespace fs = std::filesystem;
using external_command::Command;
using external_command::lossy_utf8;
using external_command::Outcome;
using external_command::trim;

constexpr const char* kListFailedText = "CUPS-Druckerliste konnte nicht gelesen werden: ";
// One text per stage of the conversion, in this order: creating the folder, writing the template,
// producing the PDF.
constexpr html_pdf::ConversionTexts kPrintTexts{"Temporärer Druckordner konnte nicht erstellt werden: ",
                                                "Temporäre Druckvorlage konnte nicht geschrieben werden: ",
                                                "Druck-PDF konnte nicht erzeugt werden: "};
// The option names print_html looks up in the caller's map; other names in it are ignored. The
// order here is also the order in which they reach lp.
constexpr std::array<const char*, 6> kPassedOptions = {"PageSize",  "Resolution", "Duplex",
                                                       "InputSlot", "MediaType",  "KCEcoprint"};

// Drops the carriage return of Windows line ends. Empty lines are kept, so callers skip them
// themselves.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Splits at runs of white space and so yields no empty word. offered_options depends on that when
// it looks at a word's first character.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) out.push_back(word);
  return out;
}

// lpstat also fails when CUPS is running but has no queue at all. That is an
// empty list, not a broken print system, but lpstat only tells the two apart
// by its (translated) message. Asking once more in the untranslated locale
// gives the message whose words can be recognised.
bool cups_has_no_queues() {
  auto probe = external_command::run(
      Command{"lpstat", {"-a"}, {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}});
  // If the second query cannot even be started, the answer is no, and list_printers reports the
  // first failure instead of an empty list.
  if (!probe) return false;
  return trim(probe->out).empty() && lossy_utf8(probe->err).find("No destinations added") != std::string::npos;
}

// Trimming serves the test alone; the name goes on unchanged to the exact comparison in
// check_printer_known.
Result<Unit> check_printer_name(const std::string& printer) {
  if (trim(printer).empty()) return fail("Kein Drucker ausgewählt.");
  return Unit{};
}

Result<Unit> check_copies(std::uint32_t copies) {
  if (copies < 1 || copies > 99) return fail("Die Anzahl der Exemplare muss zwischen 1 und 99 liegen.");
  return Unit{};
}

// The name must match a queue byte for byte; a stray blank is not forgiven.
Result<Unit> check_printer_known(const std::string& printer) {
  auto names = list_printers();
  if (!names) return fail(names.error());
  if (std::find(names->begin(), names->end(), printer) == names->end()) {
    return fail("Der Drucker '" + printer + "' ist in CUPS nicht verfügbar.");
  }
  return Unit{};
}

// Compares the word exactly, so "Portrait" is refused. The numbers are the values the standard
// print attribute orientation-requested uses for the two directions.
Result<std::string> orientation_value(const std::string& orientation) {
  if (orientation == "portrait") return std::string("orientation-requested=3");
  if (orientation == "landscape") return std::string("orientation-requested=4");
  return fail("Ungültige Druckausrichtung.");
}

// Key -> offered values of the lpoptions text; a later line for the same key wins.
std::map<std::string, std::vector<std::string>> offered_options(const std::string& text) {
  // A line such as "PageSize/Media Size: *A4 Letter" gives the key PageSize with the values A4 and
  // Letter. Lines without a colon or without a key are skipped.
  std::map<std::string, std::vector<std::string>> offered;
  for (const auto& raw : split_lines(text)) {
    std::string line = trim(raw);
    auto colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    std::string head = line.substr(0, colon);
    // The part after the slash is the readable label. Without a slash find returns npos, and
    // substr then takes the whole head.
    std::string key = trim(head.substr(0, head.find('/')));
    if (key.empty()) continue;
    std::vector<std::string> values;
    for (auto& word : words(line.substr(colon + 1))) {
      // The star marks the queue's current choice. It has to go, or a request for exactly that
      // value would not match.
      if (word.front() == '*') word.erase(0, 1);
      values.push_back(word);
    }
    offered[key] = values;
  }
  return offered;
}

// The last step of both print functions. A tool that cannot be started and one that reports
// failure get different messages, the second with lp's own error text.
Result<std::string> submit(const std::string& printer, std::vector<std::string> args) {
  auto outcome = external_command::run(Command{"lp", std::move(args), {}});
  if (!outcome) return fail("CUPS-Druckauftrag konnte nicht gestartet werden: " + outcome.error());
  if (!outcome->succeeded()) {
    std::string raw = trim(lossy_utf8(outcome->err));
    return fail("CUPS-Druckauftrag fehlgeschlagen: " + raw);
  }
  std::string confirmation = trim(lossy_utf8(outcome->out));
  // lp normally names the job it accepted; if it prints nothing, the caller still gets a sentence
  // to show.
  if (confirmation.empty()) return "Druckauftrag an '" + printer + "' übergeben.";
  return confirmation;
}

}  // namespace

Result<std::vector<std::string>> list_printers() {
  auto outcome = external_command::run(Command{"lpstat", {"-a"}, {}});
  if (!outcome) return fail(kListFailedText + outcome.error());
  if (!outcome->succeeded()) {
    std::string raw = trim(lossy_utf8(outcome->err));
    // The second query runs just when lpstat failed without any output. If it finds that there are
    // no queues, the result is an empty list, and check_printer_known then reports the printer as
    // not available.
    if (trim(outcome->out).empty() && cups_has_no_queues()) return std::vector<std::string>{};
    return fail(kListFailedText + raw);
  }
  std::vector<std::string> names;
  for (const auto& line : split_lines(lossy_utf8(outcome->out))) {
    // A queue that rejects jobs is followed by its reason on an indented
    // line; the reason's first word is no queue name.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) continue;
    // The queue name is the first word: "office accepting requests since ..." yields "office".
    // Blank lines yield no words and are dropped.
    auto line_words = words(line);
    if (!line_words.empty()) names.push_back(line_words.front());
  }
  return names;
}

// Returns the text of lpoptions unparsed; print_html reads it through offered_options. The queue
// is checked first, so an unknown name gets the clear message instead of the tool's.
Result<std::string> get_printer_options(const std::string& printer) {
  if (auto ok = check_printer_name(printer); !ok) return fail(ok.error());
  if (auto ok = check_printer_known(printer); !ok) return fail(ok.error());
  auto outcome = external_command::run(Command{"lpoptions", {"-p", printer, "-l"}, {}});
  if (!outcome) return fail("CUPS-Druckeroptionen konnten nicht abgefragt werden: " + outcome.error());
  if (!outcome->succeeded()) {
    return fail("CUPS-Druckeroptionen konnten nicht gelesen werden: " + trim(lossy_utf8(outcome->err)));
  }
  return lossy_utf8(outcome->out);
}

Result<std::string> print_html(const std::string& printer, const std::string& html, std::uint32_t copies,
                               const std::string& orientation, const std::map<std::string, std::string>& options) {
  if (auto ok = check_printer_name(printer); !ok) return fail(ok.error());
  if (auto ok = check_copies(copies); !ok) return fail(ok.error());
  if (auto ok = check_printer_known(printer); !ok) return fail(ok.error());
  // Settled before the conversion, so a wrong orientation fails before a PDF is made for nothing.
  auto orientation_option = orientation_value(orientation);
  if (!orientation_option) return fail(orientation_option.error());

  // The job's files, the converted PDF included, go when this folder goes,
  // on every path out of this function.
  auto converted = html_pdf::convert_html(html, "kovarin-print", "druckauftrag.html", kPrintTexts);
  if (!converted) return fail(converted.error());

  auto option_text = get_printer_options(printer);
  if (!option_text) return fail(option_text.error());
  auto offered = offered_options(*option_text);

  std::vector<std::string> args = {"-d", printer, "-n", std::to_string(copies)};
  // A4 is the default for callers that name no page size; sending it next to a chosen PageSize
  // would give lp two sizes.
  if (!options.count("PageSize")) {
    args.push_back("-o");
    args.push_back("media=A4");
  }
  args.push_back("-o");
  args.push_back(*orientation_option);
  for (const char* key : kPassedOptions) {
    auto given = options.find(key);
    auto choices = offered.find(key);
    // A key the printer does not know is left out rather than sent blindly.
    if (given == options.end() || choices == offered.end()) continue;
    const auto& values = choices->second;
    // A key the printer lacks is skipped, but a wrong value for a known key stops the job. If
    // Duplex offers None and DuplexNoTumble, "Duplex=Both" ends here with an error naming the
    // pair.
    if (std::find(values.begin(), values.end(), given->second) == values.end()) {
      return fail("Ungültige CUPS-Druckoption: " + given->first + "=" + given->second);
    }
    args.push_back("-o");
    args.push_back(given->first + "=" + given->second);
  }
  // The file follows the options. It lies in the conversion's temporary folder, so lp has to run
  // while that result is still in scope.
  args.push_back(converted->pdf.string());
  return submit(printer, std::move(args));
}

Result<std::string> print_pdf(const std::string& printer, const std::string& pdf_path, std::uint32_t copies,
                              const std::string& orientation) {
  if (auto ok = check_printer_name(printer); !ok) return fail(ok.error());
  if (auto ok = check_copies(copies); !ok) return fail(ok.error());
  if (auto ok = check_printer_known(printer); !ok) return fail(ok.error());
  if (!html_pdf::has_pdf_extension(pdf_path, true)) return fail("Zum Drucken wird eine PDF-Datei benötigt.");
  // With an error code the check does not throw; a path that cannot be examined counts as not
  // found, like a directory.
  std::error_code ec;
  if (!fs::is_regular_file(pdf_path, ec)) return fail("Die PDF-Datei wurde nicht gefunden: " + pdf_path);
  auto orientation_option = orientation_value(orientation);
  if (!orientation_option) return fail(orientation_option.error());

  // No printer options are looked up for a finished PDF: the job is sent with A4, the copies and
  // the orientation.
  return submit(printer, {"-d", printer, "-n", std::to_string(copies), "-o", "media=A4", "-o",
                          *orientation_option, external_command::path_argument(pdf_path)});
}

}  // namespace lasuro::printer
