import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RestoreRestartRequiredError, applyRestoreStatusResult } from "../../db/restoreGuard";
import { tableRows } from "../../test/repositoryFixtures";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  deleteTextBlock,
  getDefaultDocumentTexts,
  listTextBlocks,
  saveDefaultDocumentTexts,
  saveTextBlock,
  type DocumentTexts,
} from "./textBlocks";

// Successive, distinct stamps: a save that asked the clock twice would show it.
const clock = vi.hoisted(() => ({ tick: 0 }));

vi.mock("../../lib/format", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../lib/format")>();
  return {
    ...actual,
    nowIso: () => {
      clock.tick += 1;
      return `2026-03-01T08:00:${String(clock.tick).padStart(2, "0")}.000Z`;
    },
  };
});

const ALL_TEXTS: DocumentTexts = {
  quoteHeaderText: "Sehr geehrte Damen und Herren,\nwir bieten an:",
  quoteClosingText: "Mit freundlichen Grüßen",
  invoiceHeaderText: "Wir berechnen:",
  invoiceClosingText: "Zahlbar ohne Abzug.",
};

let t: TestDatabase | null = null;

beforeEach(async () => {
  clock.tick = 0;
  t = await openTestDatabase({ migrate: true });
});

afterEach(() => {
  applyRestoreStatusResult({ ok: true, restartRequired: false });
  t?.dispose();
  t = null;
});

async function settingRows(): Promise<Record<string, unknown>[]> {
  return tableRows("settings WHERE key LIKE 'default_%_text'", "key");
}

describe("default document texts", () => {
  it("read as four empty texts on a new database", async () => {
    expect(await getDefaultDocumentTexts()).toEqual({
      quoteHeaderText: "",
      quoteClosingText: "",
      invoiceHeaderText: "",
      invoiceClosingText: "",
    });
  });

  it("are stored under their keys in order and read back; empty and missing texts are stored empty", async () => {
    await saveDefaultDocumentTexts(ALL_TEXTS);
    expect(await getDefaultDocumentTexts()).toEqual(ALL_TEXTS);

    const sent = t!.calls.length;
    await saveDefaultDocumentTexts({ quoteHeaderText: "", quoteClosingText: "Gruß", invoiceHeaderText: "Rechnung" });
    expect(t!.calls.slice(sent).filter((c) => c.command === "plugin:sql|execute").map((c) => (c.args.values as unknown[])[0])).toEqual([
      "default_quote_header_text",
      "default_quote_closing_text",
      "default_invoice_header_text",
      "default_invoice_closing_text",
    ]);
    expect(await settingRows()).toEqual([
      { key: "default_invoice_closing_text", value: "" },
      { key: "default_invoice_header_text", value: "Rechnung" },
      { key: "default_quote_closing_text", value: "Gruß" },
      { key: "default_quote_header_text", value: "" },
    ]);
    expect(await getDefaultDocumentTexts()).toEqual({
      quoteHeaderText: "",
      quoteClosingText: "Gruß",
      invoiceHeaderText: "Rechnung",
      invoiceClosingText: "",
    });
  });

  it("stop at the key whose write fails, keeping those stored before it", async () => {
    await saveDefaultDocumentTexts(ALL_TEXTS);
    t!.hook = (command, args, next) =>
      command === "plugin:sql|execute" && (args.values as unknown[])[0] === "default_invoice_header_text"
        ? Promise.reject("database is locked")
        : next();
    await expect(saveDefaultDocumentTexts({ quoteHeaderText: "A", quoteClosingText: "B", invoiceHeaderText: "C", invoiceClosingText: "D" })).rejects.toBe(
      "database is locked",
    );
    t!.hook = null;
    expect(await getDefaultDocumentTexts()).toEqual({ ...ALL_TEXTS, quoteHeaderText: "A", quoteClosingText: "B" });
  });
});

describe("text blocks", () => {
  it("the first list makes the table and is empty", async () => {
    expect(await listTextBlocks()).toEqual([]);
    expect(await tableRows("sqlite_master WHERE name = 'text_blocks'", "name")).toHaveLength(1);
  });

  it("are listed by title regardless of the case of A to Z, an umlaut after Z", async () => {
    for (const title of ["beta", "Zaun", "Ärger", "Gamma", "Alpha"]) await saveTextBlock({ title, text: title });
    expect((await listTextBlocks()).map((block) => block.title)).toEqual(["Alpha", "beta", "Gamma", "Zaun", "Ärger"]);
  });

  it("store the title trimmed and the text as given; a new block has one time for both stamps", async () => {
    const text = "  Ausführung nach VOB/C.\n\nUntergrund bauseits tragfähig.  ";
    const id = await saveTextBlock({ title: "  Fassade \t", text });
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(await listTextBlocks()).toEqual([
      { id, title: "Fassade", text, createdAt: "2026-03-01T08:00:01.000Z", updatedAt: "2026-03-01T08:00:01.000Z" },
    ]);
  });

  it("saved again with their id keep id and creation time", async () => {
    const id = await saveTextBlock({ title: "Fassade", text: "alt" });
    const [first] = await listTextBlocks();
    // Even a caller that sends no creation time cannot move it.
    expect(await saveTextBlock({ id, title: " Fassade neu ", text: "neu" })).toBe(id);
    expect(await saveTextBlock({ ...first, title: "Fassade neu", text: "neuer" })).toBe(id);
    expect(await listTextBlocks()).toEqual([
      { id, title: "Fassade neu", text: "neuer", createdAt: first.createdAt, updatedAt: "2026-03-01T08:00:03.000Z" },
    ]);
  });

  it("without an id are new blocks each time, and a block with blank title is stored empty", async () => {
    const a = await saveTextBlock({ title: "Hinweis", text: "x" });
    const b = await saveTextBlock({ id: "", title: "Hinweis", text: "x" });
    const c = await saveTextBlock({ id: null, title: "   ", text: "y" });
    expect(new Set([a, b, c]).size).toBe(3);
    expect((await listTextBlocks()).map((block) => [block.id, block.title])).toEqual(
      expect.arrayContaining([[a, "Hinweis"], [b, "Hinweis"], [c, ""]]),
    );
  });

  it("a delete removes only the named block", async () => {
    const keep = await saveTextBlock({ title: "Bleibt", text: "1" });
    const gone = await saveTextBlock({ title: "Geht", text: "2" });
    await deleteTextBlock(gone);
    expect((await listTextBlocks()).map((block) => block.id)).toEqual([keep]);
  });
});

describe("while the restore guard blocks writes", () => {
  const REFUSED: Array<[string, () => Promise<unknown>]> = [
    ["listTextBlocks", () => listTextBlocks()],
    ["saveTextBlock", () => saveTextBlock({ title: "Neu", text: "Text" })],
    ["deleteTextBlock", () => deleteTextBlock("b-1")],
    ["saveDefaultDocumentTexts", () => saveDefaultDocumentTexts(ALL_TEXTS)],
  ];

  it.each(REFUSED)("%s is refused and sends no statement", async (_name, call) => {
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    const sent = t!.calls.length;
    await expect(call()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    expect(t!.calls.slice(sent).map(callQuery).filter((query) => query !== "")).toEqual([]);
  });

  it("the default texts can still be read", async () => {
    await saveDefaultDocumentTexts(ALL_TEXTS);
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    expect(await getDefaultDocumentTexts()).toEqual(ALL_TEXTS);
  });
});
