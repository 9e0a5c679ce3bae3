// The one road from the page to the native host: every own command and every
// plugin command goes through `invoke`. A failure rejects with the host's plain
// message text (a string, never an Error).

import { nextTask, taskBudget } from "../lib/nextTask";
import { gunzipText, type UnpackReply, type UnpackRequest } from "./gunzip";

export type InvokeArgs = Record<string, unknown> | Uint8Array;

export interface InvokeOptions {
  // Extra request headers (the file plugin's text write sends its path here).
  headers?: Record<string, string>;
  // Sees a file's bytes piece by piece as they arrive; a throw ends the read
  // there with that error, so the rest of a hostile file never crosses into
  // the page (a scheme's answer comes in small pieces, 200 MB take long).
  watchBytes?: (piece: Uint8Array) => void;
  // The watcher takes every byte (decoding them, say): the answer is then
  // empty, which spares a copy of the whole file in one piece.
  watchOnly?: boolean;
}

export type InvokeImplementation = (command: string, args: InvokeArgs, options?: InvokeOptions) => Promise<unknown>;

const BRIDGE_PATH = "/__bridge/";

// Arguments of some megabytes (a statement's rows to be stored) are written
// as JSON a list element at a time, the window having its turn between
// stretches of that work: one JSON.stringify of the whole held it for
// seconds. The text is the one JSON.stringify gives.
const BODY_STEP_MS = 50;

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype && !("toJSON" in value);

// The library writes every member and every element of a list member; the
// pieces are only set side by side.
export async function requestBody(args: Record<string, unknown>, pause?: () => Promise<void>): Promise<string> {
  let body = "";
  for await (const piece of requestBodyPieces(args, Number.POSITIVE_INFINITY, pause)) body += piece;
  return body;
}

// The same text in pieces of `pieceChars` characters (the last one shorter),
// made as they are taken. A piece never ends between the two halves of a
// surrogate pair, so each is Unicode text of its own and their UTF-8 bytes,
// joined, are those of the whole.
export async function* requestBodyPieces(
  args: Record<string, unknown>,
  pieceChars: number,
  pause?: () => Promise<void>,
): AsyncGenerator<string, void, void> {
  if (!isPlainObject(args)) {
    yield* cutPieces(JSON.stringify(args), pieceChars, true);
    return;
  }
  const budget = taskBudget(BODY_STEP_MS, pause);
  let parts: string[] = [];
  let chars = 0;
  const add = (part: string) => {
    parts.push(part);
    chars += part.length;
  };
  // Whole pieces leave as soon as they are made; the rest waits for more.
  function* ready(): Generator<string, void, void> {
    if (chars < pieceChars) return;
    const text = parts.join("");
    let at = 0;
    for (const piece of cutPieces(text, pieceChars, false)) {
      at += piece.length;
      yield piece;
    }
    parts = [text.slice(at)];
    chars = text.length - at;
  }
  let opened = false;
  for (const key of Object.keys(args)) {
    const value = args[key];
    const json = Array.isArray(value) ? "[" : JSON.stringify(value);
    if (json === undefined) continue;
    add(opened ? "," : "{");
    opened = true;
    add(JSON.stringify(key));
    add(":");
    add(json);
    if (!Array.isArray(value)) continue;
    for (let index = 0; index < value.length; index += 1) {
      if (index > 0) add(",");
      add(JSON.stringify(value[index]) ?? "null");
      yield* ready();
      if (budget.due()) await budget.turn();
    }
    add("]");
  }
  add(opened ? "}" : "{}");
  yield* cutPieces(parts.join(""), pieceChars, true);
}

// Whole pieces of the text, and with `all` its rest as well.
function* cutPieces(text: string, pieceChars: number, all: boolean): Generator<string, void, void> {
  let at = 0;
  while (text.length - at >= pieceChars && text.length - at > 0) {
    let end = at + pieceChars;
    const before = text.charCodeAt(end - 1);
    if (before >= 0xd800 && before <= 0xdbff) end += end - 1 > at ? -1 : 1;
    yield text.slice(at, end);
    at = end;
  }
  if (all && (at < text.length || text.length === 0)) yield text.slice(at);
}

let lastIssued: Promise<unknown> = Promise.resolve();

async function invokeOverScheme(command: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
  const raw = args instanceof Uint8Array;
  const headers: Record<string, string> = {
    "Content-Type": raw ? "application/octet-stream" : "application/json",
    ...(options?.headers ?? {}),
  };
  let response: Response;
  try {
    const body = raw ? Promise.resolve(args as Uint8Array) : requestBody(args);
    // Requests leave in the order they were made, also while a large body
    // is still being made.
    let sending: Promise<Response> | undefined;
    const issued = lastIssued.then(async () => {
      sending = fetch(BRIDGE_PATH + encodeURIComponent(command), {
        method: "POST",
        headers,
        body: (await body) as unknown as BodyInit,
      });
    });
    lastIssued = issued.catch(() => undefined);
    await issued;
    response = await (sending as Promise<Response>);
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  // File reads answer raw bytes; everything else a JSON envelope.
  if ((response.headers.get("Content-Type") ?? "").startsWith("application/octet-stream")) {
    const watch = options?.watchBytes;
    if (watch && response.body) return readWatched(response.body, watch, options?.watchOnly === true);
    const bytes = new Uint8Array(await response.arrayBuffer());
    watch?.(bytes);
    return bytes;
  }
  let text: string;
  try {
    text = await answerText(response);
  } catch {
    throw `Ungültige Antwort des Programms auf ${command}.`;
  }
  let envelope: { ok?: unknown; error?: unknown };
  try {
    envelope = JSON.parse(text);
  } catch {
    throw `Ungültige Antwort des Programms auf ${command}.`;
  }
  if ("error" in envelope) throw typeof envelope.error === "string" ? envelope.error : JSON.stringify(envelope.error);
  return envelope.ok;
}

// The web view hands a large file over in pieces of up to several megabytes;
// the watcher sees them a megabyte at a time, with the window's turn between,
// so no piece holds the window for long.
const WATCHED_SLICE = 1024 * 1024;

async function readWatched(body: ReadableStream<Uint8Array>, watch: (piece: Uint8Array) => void, watchOnly: boolean): Promise<Uint8Array> {
  const reader = body.getReader();
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    try {
      for (let at = 0; at < value.length; at += WATCHED_SLICE) {
        if (at > 0) await nextTask();
        watch(value.subarray(at, at + WATCHED_SLICE));
      }
    } catch (error) {
      void reader.cancel().catch(() => {});
      throw error;
    }
    if (watchOnly) continue;
    pieces.push(value);
    size += value.length;
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// Large answers come gzip-compressed under this header (named the same in
// the host's bridge): the web view receives a scheme's answer in small
// pieces, so fewer bytes arrive sooner.
const PACKED_HEADER = "X-Lasuro-Packed";

async function answerText(response: Response): Promise<string> {
  if (response.headers.get(PACKED_HEADER) !== "gzip" || response.body === null) return response.text();
  return unpack(await response.arrayBuffer());
}

// The unpacking worker, started with the first compressed answer; null where
// there is none (no Worker, or it could not start or broke), and the page
// then unpacks on its own thread.
let unpacker: Worker | null | undefined;
let nextUnpackId = 0;
const unpacking = new Map<number, { bytes: ArrayBuffer; resolve: (text: string) => void; reject: (reason: unknown) => void }>();

function unpackWorker(): Worker | null {
  if (unpacker !== undefined) return unpacker;
  unpacker = null;
  if (typeof Worker !== "function") return null;
  try {
    const worker = new Worker(new URL("./unpackWorker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<UnpackReply>) => {
      const job = unpacking.get(event.data.id);
      if (!job) return;
      unpacking.delete(event.data.id);
      if (typeof event.data.text === "string") job.resolve(event.data.text);
      else job.reject(new Error("gzip"));
    };
    // A worker that did not start or broke: what it still holds is unpacked
    // here, as is everything after.
    worker.onerror = () => {
      worker.terminate();
      unpacker = null;
      for (const [id, job] of unpacking) {
        unpacking.delete(id);
        gunzipText(job.bytes).then(job.resolve, job.reject);
      }
    };
    unpacker = worker;
  } catch {
    unpacker = null;
  }
  return unpacker;
}

// The worker gets a copy: the page keeps the bytes until the text is back.
function unpack(bytes: ArrayBuffer): Promise<string> {
  const worker = unpackWorker();
  if (!worker) return gunzipText(bytes);
  return new Promise((resolve, reject) => {
    const id = nextUnpackId++;
    unpacking.set(id, { bytes, resolve, reject });
    worker.postMessage({ id, bytes } satisfies UnpackRequest);
  });
}

let implementation: InvokeImplementation = invokeOverScheme;

export function invoke<T = unknown>(command: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  const answer = implementation(command, args, options);
  const watch = options?.watchBytes;
  if (!watch || implementation === invokeOverScheme) return answer as Promise<T>;
  // A transport that answers at once (the tests') hands the watcher the whole
  // answer, whichever realm made its bytes.
  return answer.then((value) => {
    if (ArrayBuffer.isView(value)) watch(value as Uint8Array);
    return value as T;
  });
}

// Tests replace the transport (for example with the Node SQL plugin).
export function setInvokeImplementation(next: InvokeImplementation | null): void {
  implementation = next ?? invokeOverScheme;
}
