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
