import { gzipSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "./bridge";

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
