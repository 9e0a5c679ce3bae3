import { invoke } from "../db/bridge";
import { nextTask } from "../lib/nextTask";

// The file dialogs and file reads and writes of the host's plugins. A dialog
// answers the chosen path, or null when the user cancelled; the host lets the
// page touch only paths the user chose in a dialog.

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
  title?: string;
}

export interface OpenDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
  title?: string;
  multiple?: boolean;
  directory?: boolean;
}

export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const chosen = await invoke<string | null>("plugin:dialog|save", { options });
  return chosen ?? null;
}

export async function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", { options });
  return chosen ?? null;
}

export function readFile(path: string): Promise<Uint8Array> {
  return invoke<Uint8Array>("plugin:fs|read_file", { path });
}

// The size in bytes of a chosen file, told without reading it, so a file
// too large for its purpose is refused before it crosses into the page.
export function textFileSize(path: string): Promise<number> {
  return invoke<number>("plugin:fs|text_file_size", { path });
}

// The start of the host's refusal of a file beyond the bound a read asked
// for (named the same in the host's file plugin).
const BEYOND_BOUND_TEXT = "Datei ist größer als erlaubt";

// True for the host's refusal of a file beyond the read's bound.
export function isBeyondReadBound(error: unknown): boolean {
  return typeof error === "string" && error.startsWith(BEYOND_BOUND_TEXT);
}

// `watchBytes` may refuse the file while it is still arriving (see invoke).
// Each piece is decoded as it arrives: decoding tens of megabytes at once
// would hold the window for half a second and more.
export async function readTextFile(path: string, watchBytes?: (piece: Uint8Array) => void): Promise<string> {
  const decoder = new TextDecoder("utf-8");
  const parts: string[] = [];
  const decodePiece = (piece: Uint8Array) => {
    watchBytes?.(piece);
    parts.push(decoder.decode(piece, { stream: true }));
  };
  await invoke<Uint8Array>("plugin:fs|read_text_file", { path }, { watchBytes: decodePiece, watchOnly: true });
  parts.push(decoder.decode());
  // Joining the pieces copies the whole text: a step of its own.
  await nextTask();
  return parts.join("");
}

// The bytes of a file read as text, for a caller that decodes them in its
// own pieces: joining a decoded text of tens of megabytes holds the window
// for a second and more. `watchBytes` as for readTextFile. The host reads at
// most `maxBytes` and refuses a larger file (see isBeyondReadBound), even one
// swapped in after its size was asked.
export async function readTextFileBytes(path: string, watchBytes: (piece: Uint8Array) => void, maxBytes: number): Promise<Uint8Array> {
  return invoke<Uint8Array>("plugin:fs|read_text_file", { path, options: { maxBytes } }, { watchBytes });
}

// The text goes out as its UTF-8 bytes, exactly: a leading U+FEFF stays the
// byte order mark the caller asked for, and line ends are not touched.
export async function writeTextFile(path: string, text: string): Promise<void> {
  await writeTextFileBytes(path, new TextEncoder().encode(text));
}

// Handing the web view a request body copies it on the page's thread, over a
// second for tens of megabytes: a large file goes out in pieces of this size.
const WRITE_PIECE = 4 * 1024 * 1024;

type WritePiece = { piece?: never } | { piece: "first" } | { piece: "next" | "last" | "abandon"; id: string };

function sendPiece<T = null>(path: string, bytes: Uint8Array, options: WritePiece): Promise<T> {
  return invoke<T>("plugin:fs|write_text_file", bytes, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify(options) },
  });
}

// A text already encoded as UTF-8 by the caller (who needed its size). The
// host gathers the pieces and puts them in the file's place with the last
// one; a failed piece's refusal says what became of the older file. The write is
// known to the host by the id its first piece answers, so that two saves of
// one file at once never mix.
export async function writeTextFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  if (bytes.length <= WRITE_PIECE) {
    await sendPiece(path, bytes, {});
    return;
  }
  let id: string | null = null;
  try {
    id = await sendPiece<string>(path, bytes.subarray(0, WRITE_PIECE), { piece: "first" });
    for (let at = WRITE_PIECE; at < bytes.length; at += WRITE_PIECE) {
      const piece = at + WRITE_PIECE >= bytes.length ? "last" : "next";
      await sendPiece(path, bytes.subarray(at, at + WRITE_PIECE), { piece, id });
    }
  } catch (error) {
    // The host drops a write that failed in it; one whose answer was lost on
    // the way is dropped here, so nothing stays beside the file.
    if (id !== null) await sendPiece(path, new Uint8Array(0), { piece: "abandon", id }).catch(() => undefined);
    throw error;
  }
}
