import { isBeyondReadBound, openFileDialog, readTextFileBytes, textFileSize } from "../../documents/fileExchange";
import { formatGermanNumber } from "../../lib/germanNumber";
import { nextTask, taskBudget } from "../../lib/nextTask";
import { ARCHIVE_FORMAT, ARCHIVE_FORMAT_VERSION, type ProjectArchive, type ReadProjectArchive } from "./projectArchive";
import { isRecord, MAX_RESTORED_TEXT_CHARS } from "./projectArchiveFields";
import { parseArchiveBytes } from "./projectArchivePieces";

// Reading an archive file the user chose: its size and texts bounded while it
// arrives, then its head and numbers checked.

export const NOT_READABLE_TEXT = "Das ausgewählte Projektarchiv konnte nicht gelesen werden.";
export const INVALID_JSON_TEXT = "Die ausgewählte Datei ist kein gültiges Projektarchiv (ungültiges JSON).";
export const WRONG_FORMAT_TEXT = "Die ausgewählte Datei ist kein Lasuro-Ruvuva-Projektarchiv.";
export const NO_PROJECT_ID_TEXT = "Das Projektarchiv enthält keine gültige Projekt-ID.";

export function damagedEntryText(list: string): string {
  return `Die ausgewählte Datei ist kein gültiges Projektarchiv (beschädigter Eintrag in ${list}).`;
}

export function outOfRangeNumberText(key: string): string {
  return `Die ausgewählte Datei ist kein gültiges Projektarchiv (Zahl außerhalb des Wertebereichs bei „${key}“).`;
}

// The page's thread gives the window its turn at least this often while it
// checks a large file.
export const CHECK_TURN_MS = 40;

// JSON reads a number beyond the range of a double, such as 1e400, as
// Infinity; the archive writer never writes one, so such a file was altered.
// Looked for after parsing, in stretches: a reviver would make parsing a
// large file several times slower, all of it in one piece.
async function refuseInfiniteNumbers(parsed: unknown): Promise<void> {
  const budget = taskBudget(CHECK_TURN_MS);
  const pending: unknown[] = [parsed];
  for (let visited = 1; pending.length > 0; visited += 1) {
    const holder = pending.pop();
    const entries: Iterable<[string | number, unknown]> = Array.isArray(holder)
      ? holder.entries()
      : isRecord(holder)
        ? Object.entries(holder)
        : [];
    for (const [key, value] of entries) {
      if (typeof value === "number") {
        if (!Number.isFinite(value)) throw new Error(outOfRangeNumberText(String(key)));
      } else if (typeof value === "object" && value !== null) {
        pending.push(value);
      }
    }
    if (visited % 1024 === 0 && budget.due()) await budget.turn();
  }
}

// The checks of a file's head: the right format and version and a project id;
// then that no number is out of range.
export function parseProjectArchiveText(text: string): Promise<ProjectArchive> {
  return parseProjectArchiveBytes(new TextEncoder().encode(text));
}

// The same checks of a file's UTF-8 bytes, parsed in pieces.
async function parseProjectArchiveBytes(bytes: Uint8Array): Promise<ProjectArchive> {
  let parsed: unknown;
  await nextTask();
  try {
    parsed = await parseArchiveBytes(bytes);
  } catch {
    throw new Error(INVALID_JSON_TEXT);
  }
  if (!isRecord(parsed) || parsed.format !== ARCHIVE_FORMAT) throw new Error(WRONG_FORMAT_TEXT);
  if (parsed.formatVersion !== ARCHIVE_FORMAT_VERSION) {
    const version = parsed.formatVersion === undefined ? "unbekannt" : String(parsed.formatVersion);
    throw new Error(`Nicht unterstützte Projektarchiv-Version: ${version}`);
  }
  const project = parsed.project;
  if (!isRecord(project) || typeof project.id !== "string" || project.id.trim() === "") throw new Error(NO_PROJECT_ID_TEXT);
  await refuseInfiniteNumbers(parsed);
  return parsed as unknown as ProjectArchive;
}

export const OVERLONG_FILE_TEXT = `Die ausgewählte Datei ist kein gültiges Projektarchiv: sie enthält einen Text von mehr als ${formatGermanNumber(MAX_RESTORED_TEXT_CHARS, 0)} Zeichen.`;

// In JSON a character takes at most twelve bytes (two "\uXXXX" escapes), and
// every key and every text begins and ends with a double quote: a run of more
// bytes than that without one holds a text beyond the bound for certain. Such
// a file is refused while it arrives, so a file of hundreds of megabytes never
// crosses into the page whole; a text closer to the bound is refused, naming
// its document, when the restore reaches it.
const MAX_RUN_WITHOUT_QUOTE = 12 * MAX_RESTORED_TEXT_CHARS;
const QUOTE = 0x22;

// The largest archive file, the same bound for the writer and the restore,
// so every file the program writes and verifies can be restored. It lies far
// beyond what a firm's project fills: 20 progress invoices over one tender
// of 400 positions, each with a long text of 4,500 characters, write about
// 39 MB; twice that still fits. A file within it is read in pieces, with the
// host reading at most the bound, and checked in stretches; parsing it is
// the one step that cannot be split. A larger file was made elsewhere.
export const MAX_ARCHIVE_BYTES = 96 * 1024 * 1024;

const MAX_ARCHIVE_MB = formatGermanNumber(MAX_ARCHIVE_BYTES / (1024 * 1024), 0);

export const OVERSIZED_FILE_TEXT = `Die ausgewählte Datei ist zu groß für ein Projektarchiv: mehr als ${MAX_ARCHIVE_MB} MB.`;

export const OVERSIZED_PROJECT_TEXT = `Das Projekt ist zu groß für ein Projektarchiv: die Datei hätte mehr als ${MAX_ARCHIVE_MB} MB. Es wurde nichts geschrieben.`;

// Refusals of a file while it arrives; any other failure of the read means
// the file could not be read.
const READ_REFUSALS = new Set([OVERLONG_FILE_TEXT, OVERSIZED_FILE_TEXT]);

// Sees the file's bytes as they arrive: refuses a run that holds a text
// beyond the bound, and a file that grew past the size bound after its size
// was asked.
function watchArchiveBytes(): (piece: Uint8Array) => void {
  let run = 0;
  let size = 0;
  return (piece) => {
    size += piece.length;
    if (size > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_FILE_TEXT);
    for (let at = 0; at < piece.length; ) {
      const quote = piece.indexOf(QUOTE, at);
      const end = quote < 0 ? piece.length : quote;
      run += end - at;
      if (run > MAX_RUN_WITHOUT_QUOTE) throw new Error(OVERLONG_FILE_TEXT);
      if (quote < 0) break;
      run = 0;
      at = quote + 1;
    }
  };
}

// The file's size is asked first: one past the bound is refused before a
// byte of it is read. The read itself is bounded too, so a file swapped in
// after the size was asked is refused by the host, not read whole.
async function readArchiveFile(path: string): Promise<Uint8Array> {
  let size: number;
  try {
    size = await textFileSize(path);
  } catch (error) {
    console.error(NOT_READABLE_TEXT, error);
    throw new Error(NOT_READABLE_TEXT);
  }
  if (size > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_FILE_TEXT);
  try {
    return await readTextFileBytes(path, watchArchiveBytes(), MAX_ARCHIVE_BYTES);
  } catch (error) {
    if (error instanceof Error && READ_REFUSALS.has(error.message)) throw error;
    // Another, larger file put in place after the size was asked.
    if (isBeyondReadBound(error)) throw new Error(OVERSIZED_FILE_TEXT);
    console.error(NOT_READABLE_TEXT, error);
    throw new Error(NOT_READABLE_TEXT);
  }
}

export async function readProjectArchive(): Promise<ReadProjectArchive | null> {
  const chosen = await openFileDialog({
    title: "Lasuro-Projektarchiv auswählen",
    multiple: false,
    filters: [
      { name: "Lasuro-Projektarchiv", extensions: ["lasuro-project.json"] },
      { name: "JSON-Datei", extensions: ["json"] },
    ],
  });
  if (typeof chosen !== "string") return null;
  const bytes = await readArchiveFile(chosen);
  return { path: chosen, archive: await parseProjectArchiveBytes(bytes) };
}
