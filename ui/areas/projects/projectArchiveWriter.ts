import { openFileDialog, readTextFileBytes, writeTextFileBytes } from "../../documents/fileExchange";
import { nextTask, taskBudget } from "../../lib/nextTask";
import { ARCHIVE_FORMAT, ARCHIVE_FORMAT_VERSION, archiveFilePath, buildProjectArchive, type ProjectArchive } from "./projectArchive";
import { indentedArchivePieces, parseArchiveBytes } from "./projectArchivePieces";
import { CHECK_TURN_MS, MAX_ARCHIVE_BYTES, OVERSIZED_PROJECT_TEXT } from "./projectArchiveReader";
import type { Project } from "./projects";

// Writing a project's archive file, and reading it back to verify it.

export async function chooseArchiveFolder(): Promise<string | null> {
  const chosen = await openFileDialog({ directory: true, multiple: false, title: "Zielordner für Projektarchiv auswählen" });
  return typeof chosen === "string" ? chosen : null;
}

// The archive's bytes as they go to disk; a project whose file would pass
// the bound the restore reads is refused here, before anything is written
// (an older file of the same name stays as it was) or marked archived.
// Written and encoded one invoice at a time (see projectArchivePieces.ts).
async function projectArchiveBytes(project: Project): Promise<Uint8Array> {
  const pieces = await indentedArchivePieces(await buildProjectArchive(project));
  // A text has at least as many UTF-8 bytes as UTF-16 units: one past the
  // bound in units is refused without encoding it.
  if (pieces.reduce((sum, piece) => sum + piece.length, 0) > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_PROJECT_TEXT);
  const encoder = new TextEncoder();
  const budget = taskBudget(CHECK_TURN_MS);
  const encoded: Uint8Array[] = [];
  let size = 0;
  for (const piece of pieces) {
    if (budget.due()) await budget.turn();
    const bytes = encoder.encode(piece);
    size += bytes.length;
    if (size > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_PROJECT_TEXT);
    encoded.push(bytes);
  }
  await nextTask();
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of encoded) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// Sees the bytes read back as they arrive: whether they are exactly the
// bytes written.
function sameBytesWatch(written: Uint8Array): { watch: (piece: Uint8Array) => void; same: () => boolean } {
  let at = 0;
  let same = true;
  return {
    watch: (piece) => {
      if (same && at + piece.length <= written.length) {
        for (let index = 0; index < piece.length; index += 1) {
          if (piece[index] !== written[at + index]) {
            same = false;
            break;
          }
        }
      } else {
        same = false;
      }
      at += piece.length;
    },
    same: () => same && at === written.length,
  };
}

// Writes the file and reads it back: success is reported only for a file
// that holds exactly the bytes written, which parse and name this very
// project; a file that reads back otherwise is parsed to tell what is wrong
// with it. The project's archive is gone from the page before the file is
// read back.
export async function writeProjectArchive(project: Project, folder: string): Promise<string> {
  const path = archiveFilePath(folder, project);
  const written = await projectArchiveBytes(project);
  await writeTextFileBytes(path, written);
  const readBack = sameBytesWatch(written);
  const bytes = await readTextFileBytes(path, readBack.watch, MAX_ARCHIVE_BYTES);
  if (readBack.same()) return path;
  let parsed: unknown;
  try {
    parsed = await parseArchiveBytes(bytes);
  } catch {
    throw new Error("Projektarchiv wurde geschrieben, konnte aber nicht als JSON wieder gelesen werden.");
  }
  const check = (parsed ?? {}) as Partial<ProjectArchive>;
  if (check.format !== ARCHIVE_FORMAT) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: ungültiges Archivformat.");
  if (check.formatVersion !== ARCHIVE_FORMAT_VERSION) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: ungültige Formatversion.");
  if (check.project?.id !== project.id) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: Projekt-ID stimmt nicht überein.");
  throw new Error("Projektarchiv-Prüfung fehlgeschlagen: die gelesene Datei weicht von der geschriebenen ab.");
}
