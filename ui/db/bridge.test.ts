import { gzipSync } from "node:zlib";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, requestBody, requestBodyPieces } from "./bridge";
import { type UnpackRequest, unpackReply } from "./gunzip";

// The scheme transport as the page uses it, against answers shaped as the
// host sends them.
afterEach(() => vi.unstubAllGlobals());

function answer(body: BodyInit, headers: Record<string, string>): Response {
  return new Response(body, { status: 200, headers: { "Content-Type": "application/json", ...headers } });
}

describe("invoke over the scheme", () => {
  const rows = [{ text: `${"ä".repeat(1000)}"\n`, cents: 1234 }];
  const envelope = JSON.stringify({ ok: rows });

  it.each([
    ["as it is", () => answer(envelope, {})],
    ["gzip-compressed", () => answer(gzipSync(Buffer.from(envelope, "utf8")), { "X-Lasuro-Packed": "gzip" })],
  ])("reads an answer sent %s", async (_how, respond) => {
    const fetchMock = vi.fn(async () => respond());
    vi.stubGlobal("fetch", fetchMock);
    await expect(invoke("plugin:sql|select", { db: "x", query: "SELECT 1", values: [] })).resolves.toEqual(rows);
    expect(fetchMock).toHaveBeenCalledWith("/__bridge/plugin%3Asql%7Cselect", expect.objectContaining({ method: "POST" }));
  });

  it.each([
    ["cut-off JSON", () => gzipSync(Buffer.from('{"ok":', "utf8"))],
    ["bytes that are no gzip", () => Buffer.from("kein gzip")],
  ])("rejects a compressed answer of %s with the German text", async (_what, body) => {
    vi.stubGlobal("fetch", async () => answer(body(), { "X-Lasuro-Packed": "gzip" }));
    await expect(invoke("plugin:sql|select", {})).rejects.toBe("Ungültige Antwort des Programms auf plugin:sql|select.");
  });
});

describe("a file read watched as it arrives", () => {
  // Three pieces, handed out as the reader asks for them.
  function streamedFile(cancelled: string[]): Response {
    const pieces = ["ab", "cd", "ef"];
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        const piece = pieces.shift();
        if (piece === undefined) return controller.close();
        controller.enqueue(new TextEncoder().encode(piece));
      },
      cancel(reason) {
        cancelled.push(String(reason));
      },
    });
    return new Response(body, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
  }

  it("hands every piece to the watcher and answers the whole file", async () => {
    vi.stubGlobal("fetch", async () => streamedFile([]));
    const seen: string[] = [];
    const bytes = await invoke<Uint8Array>("plugin:fs|read_text_file", { path: "/a" }, { watchBytes: (piece) => void seen.push(new TextDecoder().decode(piece)) });
    expect(new TextDecoder().decode(bytes)).toBe("abcdef");
    expect(seen).toEqual(["ab", "cd", "ef"]);
  });

  it("stops reading at the piece the watcher refuses and rejects with its error", async () => {
    const cancelled: string[] = [];
    vi.stubGlobal("fetch", async () => streamedFile(cancelled));
    const refusal = new Error("zu lang");
    const seen: string[] = [];
    const watch = (piece: Uint8Array) => {
      seen.push(new TextDecoder().decode(piece));
      if (seen.length === 2) throw refusal;
    };
    await expect(invoke("plugin:fs|read_text_file", { path: "/a" }, { watchBytes: watch })).rejects.toBe(refusal);
    // The host is told to stop sending.
    await vi.waitFor(() => expect(cancelled).toHaveLength(1));
    expect(seen).toEqual(["ab", "cd"]);
  });
});

// Large answers are unpacked in a worker where the page has one; the
// bridge's worker is made once per page, so each case loads the bridge anew.
describe("compressed answers unpacked off the page's thread", () => {
  const rows = [{ text: "Wandfarbe „weiß“", cents: 1999 }];
  const packed = () => answer(gzipSync(Buffer.from(JSON.stringify({ ok: rows }), "utf8")), { "X-Lasuro-Packed": "gzip" });
  const started: string[] = [];

  // A worker as the web view runs unpackWorker.ts: every request answered
  // later by the same code.
  class UnpackingWorker {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: unknown) => void) | null = null;
    constructor() {
      started.push("unpacking");
    }
    postMessage(request: UnpackRequest) {
      void unpackReply(request).then((reply) => setTimeout(() => this.onmessage?.({ data: reply })));
    }
    terminate() {}
  }

  // One whose script did not load: it answers nothing and reports an error.
  class BrokenWorker extends UnpackingWorker {
    constructor() {
      super();
      started.push("broken");
    }
    override postMessage() {
      setTimeout(() => this.onerror?.({ type: "error" }));
    }
  }

  beforeEach(() => {
    started.length = 0;
    vi.resetModules();
  });

  it("answers each request with its own text, and a broken answer with the German text", async () => {
    vi.stubGlobal("Worker", UnpackingWorker);
    const bridge = await import("./bridge");
    const other = [{ text: "Lasur", cents: 5 }];
    const bodies = [packed(), answer(gzipSync(Buffer.from(JSON.stringify({ ok: other }), "utf8")), { "X-Lasuro-Packed": "gzip" }), answer(Buffer.from("kein gzip"), { "X-Lasuro-Packed": "gzip" })];
    vi.stubGlobal("fetch", async () => bodies.shift());
    const answers = await Promise.allSettled([1, 2, 3].map(() => bridge.invoke("plugin:sql|select", {})));
    expect(answers).toEqual([
      { status: "fulfilled", value: rows },
      { status: "fulfilled", value: other },
      { status: "rejected", reason: "Ungültige Antwort des Programms auf plugin:sql|select." },
    ]);
    expect(started).toEqual(["unpacking"]);
  });

  it("unpacks on the page's thread what a worker that did not start was given, and everything after", async () => {
    vi.stubGlobal("Worker", BrokenWorker);
    const bridge = await import("./bridge");
    vi.stubGlobal("fetch", async () => packed());
    await expect(Promise.all([bridge.invoke("plugin:sql|select", {}), bridge.invoke("plugin:sql|select", {})])).resolves.toEqual([rows, rows]);
    await expect(bridge.invoke("plugin:sql|select", {})).resolves.toEqual(rows);
    expect(started).toEqual(["unpacking", "broken"]);
  });
});

// The rows of a long statement go to the store as one batch of some tens of
// megabytes: made in one JSON.stringify, it held the window for seconds.
describe("a request's body", () => {
  const statements = Array.from({ length: 40 }, (_, i) => ({ query: "INSERT INTO t SELECT value FROM json_each($1)", values: [JSON.stringify([`Zeile ${i}\r\n"ä"`]), i, null] }));

  it.each([
    ["a batch", { db: "sqlite:x.db", statements }],
    ["members left out as JSON leaves them", { db: "x", skipped: undefined, list: [undefined, () => 1, 2], nested: { a: [1] } }],
    ["no members", {}],
  ])("is the text JSON.stringify gives for %s", async (_case, args) => {
    expect(await requestBody(args as Record<string, unknown>)).toBe(JSON.stringify(args));
  });

  // Each piece becomes UTF-8 bytes of its own: a pair cut in two would turn
  // into two replacement characters.
  it.each([1, 2, 5, 64, 1000])("cut in pieces of %i characters, is the same text, never between a surrogate pair", async (pieceChars) => {
    const args = { db: "sqlite:x.db", statements: [...statements.slice(0, 3), { query: "SELECT $1", values: ["🥐🥐 a🥐", "\ud800"] }] };
    const pieces: string[] = [];
    for await (const piece of requestBodyPieces(args, pieceChars)) pieces.push(piece);
    expect(pieces.join("")).toBe(JSON.stringify(args));
    expect(pieces.slice(0, -1).every((piece) => piece.length >= pieceChars - 1 && piece.length <= pieceChars + 1)).toBe(true);
    const decoded = pieces.map((piece) => new TextDecoder().decode(new TextEncoder().encode(piece))).join("");
    expect(decoded).toBe(JSON.stringify(args));
  });

  it("gives the window its turn between the statements of a batch, and requests still leave in order", async () => {
    // Every look at the clock finds the stretch's time spent.
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 100));
    try {
    let turns = 0;
    const pause = () => new Promise<void>((resolve) => setTimeout(() => resolve(void turns++), 0));
    const args = { db: "sqlite:x.db", statements };
    expect(await requestBody(args, pause)).toBe(JSON.stringify(args));
    expect(turns).toBe(statements.length);

    const sent: string[] = [];
    vi.stubGlobal("fetch", vi.fn(async (url: string) => (sent.push(url), answer(JSON.stringify({ ok: [] }), {}))));
    await Promise.all([invoke("plugin:sql|batch", args), invoke("plugin:sql|select", { db: "x", query: "SELECT 1", values: [] })]);
    expect(sent).toEqual(["/__bridge/plugin%3Asql%7Cbatch", "/__bridge/plugin%3Asql%7Cselect"]);
    } finally {
      now.mockRestore();
    }
  });
});
