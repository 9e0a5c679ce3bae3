import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvokeImplementation, type InvokeArgs, type InvokeOptions } from "../../db/bridge";
import { dbTransaction, getDb } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";
import { invokeNative } from "../../test/nativeCli";
import {
  STAMP,
  insertAddressRow,
  insertArchivedDocumentRow,
  insertCustomerRow,
  insertEmployeeRow,
  insertMaterialUsageRow,
  tableRows,
} from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { logInvoiceAudit } from "../invoices/invoiceAudit";
import { itemRecord, invoiceRecord } from "../invoices/invoiceFixtures";
import { saveInvoiceItems } from "../invoices/invoiceItems";
import { invoiceLinkStatement } from "../invoices/invoiceLinks";
import { nextInvoiceNumber, saveInvoice } from "../invoices/invoices";
import { MAX_DOCUMENT_NUMBER } from "../../lib/documentNumbers";
import { material, seedMaterials } from "../materials/materialFixtures";
import type { MaterialSnapshot, MeasurementRow } from "../quotes/documentItems";
import { item as quoteItem, quote as quoteRecord } from "../quotes/quoteFixtures";
import { materialSnapshotOf, serviceSnapshotOf } from "../quotes/itemEditing";
import { replaceQuoteMeasurements, saveQuoteItems } from "../quotes/quoteItems";
import { listQuotes, nextQuoteNumber, saveQuote } from "../quotes/quotes";
import { service } from "../services/serviceFixtures";
import { saveService } from "../services/services";
import { saveProjectAssignment } from "./employees";
import { archiveFileName, archiveFileNamePart, buildProjectArchive, projectArchiveText, type ProjectArchive } from "./projectArchive";
import { backupProjectToDisk, outsourceProjectToDisk, restoreProjectArchive } from "./projectArchiveActions";
import {
  damagedEntryText,
  outOfRangeNumberText,
  parseProjectArchiveText,
  readProjectArchive,
  MAX_ARCHIVE_BYTES,
  OVERSIZED_FILE_TEXT,
  OVERSIZED_PROJECT_TEXT,
} from "./projectArchiveReader";
import { restoreProjectArchiveData, RESTORE_SUCCESS_TEXT, restoreSuccessText } from "./projectArchiveRestore";
import { writeProjectArchive } from "./projectArchiveWriter";
import { listProjects, nextProjectNumber, replaceProjectTasks, saveProject, type Project } from "./projects";
import { saveTimeEntry } from "./timeEntries";

describe("archiveFileNamePart", () => {
  it.each([
    ["the spec's example title", "Fassade Nord/Süd: Haus 3", "Fassade_Nord-Süd-_Haus_3"],
    ["all nine unsafe characters", 'a/b\\c:d*e?f"g<h>i|j', "a-b-c-d-e-f-g-h-i-j"],
    ["runs of white space", "  Haus \t\n 3  ", "Haus_3"],
    ["blanks only", "   ", "Projekt"],
    ["nothing", null, "Projekt"],
    ["a number", 1012, "1012"],
    ["100 characters, cut after the replacements", "a/".repeat(50), "a-".repeat(40)],
    ["a pair of surrogates at the cut", `${"x".repeat(79)}😀😀`, `${"x".repeat(79)}😀`],
    ["control characters dropped, line breaks still blanks", "\u0001 Haus\u0000\u001b[31m\n3\u007f\u0085", "Haus[31m_3"],
    ["control characters only", "\u0000\u0007", "Projekt"],
    ["80 kept after dropping control characters", `${"\u0000".repeat(10)}${"y".repeat(90)}`, "y".repeat(80)],
  ])("%s", (_case, value, expected) => {
    expect(archiveFileNamePart(value)).toBe(expected);
  });

  it("names the file by number and title", () => {
    expect(archiveFileName({ projectNumber: 1012, title: "Fassade Nord/Süd: Haus 3" })).toBe(
      "Lasuro-Projekt-1012-Fassade_Nord-Süd-_Haus_3.lasuro-project.json",
    );
  });

  const bytes = (text: string) => Buffer.byteLength(text, "utf8");
  const PREFIX = "Lasuro-Projekt-";
  const SUFFIX = ".lasuro-project.json";

  // 80 characters of four bytes each pass the 255 bytes a file name may have.
  it.each([
    ["an emoji title", 1012, "😀".repeat(80), "1012", "😀".repeat(53)],
    ["emoji in number and title alike", "🏠".repeat(80), "😀".repeat(80), "🏠".repeat(27), "😀".repeat(27)],
    ["a long number beside a short emoji title", "9".repeat(80), "😀".repeat(40), "9".repeat(80), "😀".repeat(34)],
  ])("cuts %s by whole characters to 255 bytes", (_case, projectNumber, title, numberPart, titlePart) => {
    const name = archiveFileName({ projectNumber: projectNumber as number, title });
    expect(name).toBe(`${PREFIX}${numberPart}-${titlePart}${SUFFIX}`);
    expect(bytes(name)).toBeLessThanOrEqual(255);
    // One more character of the cut part would not fit.
    expect(bytes(name) + bytes([...titlePart][0])).toBeGreaterThan(255);
  });

  it("keeps 80 two-byte characters whole, as they fit", () => {
    expect(archiveFileName({ projectNumber: 1012, title: "ä".repeat(100) })).toBe(`${PREFIX}1012-${"ä".repeat(80)}${SUFFIX}`);
  });
});

describe("reading checks", () => {
  const head = (fields: Record<string, unknown>) => JSON.stringify({ format: "Lasuro-Ruvuva-Project-Archive", formatVersion: 1, project: { id: "p-1" }, ...fields });
  it.each([
    ["broken JSON", '{"format": ', "Die ausgewählte Datei ist kein gültiges Projektarchiv (ungültiges JSON)."],
    ["another format", head({ format: "Lasuro-Backup" }), "Die ausgewählte Datei ist kein Lasuro-Ruvuva-Projektarchiv."],
    ["a JSON list", "[1]", "Die ausgewählte Datei ist kein Lasuro-Ruvuva-Projektarchiv."],
    ["formatVersion as text", head({ formatVersion: "1" }), "Nicht unterstützte Projektarchiv-Version: 1"],
    ["formatVersion 2", head({ formatVersion: 2 }), "Nicht unterstützte Projektarchiv-Version: 2"],
    ["no formatVersion", head({ formatVersion: undefined }), "Nicht unterstützte Projektarchiv-Version: unbekannt"],
    ["no project", head({ project: undefined }), "Das Projektarchiv enthält keine gültige Projekt-ID."],
    ["a blank project id", head({ project: { id: "  " } }), "Das Projektarchiv enthält keine gültige Projekt-ID."],
    ["a numeric project id", head({ project: { id: 7 } }), "Das Projektarchiv enthält keine gültige Projekt-ID."],
    // JSON.stringify cannot write these; they stand for a number that overflows.
    ["an invoice number of 1e400", head({ invoices: [{ id: "i-1", invoiceNumber: "@" }] }).replace('"@"', "1e400"), outOfRangeNumberText("invoiceNumber")],
    ["a measurement of -1e999 deep in a reference copy", head({ customer: { id: "c-1", x: [{ length: "@" }] } }).replace('"@"', "-1e999"), outOfRangeNumberText("length")],
  ])("refuses %s", async (_case, text, message) => {
    await expect(parseProjectArchiveText(text)).rejects.toThrow(message);
  });
});

// --- a firm with one fully fledged project ------------------------------------------

const FOLDER_NAME = "Archiv";

function measurement(id: string, fields: Partial<MeasurementRow> = {}): MeasurementRow {
  return {
    id,
    quoteItemId: "",
    sortOrder: 1,
    label: "Wand Nord",
    calculationType: "area",
    formula: "",
    length: 4.25,
    width: 2.5,
    height: 0,
    factor: 1,
    sign: 1,
    result: 10.625,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

const SNAPSHOT = { materialId: "m-2002", articleNumber: "2002", name: "Tiefgrund", unit: "l", salePrice: 4 } as MaterialSnapshot;

function projectRecord(id: string, projectNumber: number, fields: Partial<Project> = {}): Project {
  return {
    id,
    projectNumber,
    customerId: "c-1",
    quoteId: null,
    siteAddressId: null,
    status: "active",
    title: `Projekt ${projectNumber}`,
    description: "",
    startDate: "2026-03-01",
    endDate: "2026-03-31",
    completedAt: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

async function seedFirm(): Promise<void> {
  await insertCustomerRow("c-1", 10001, { company: "Haus AG" });
  await insertAddressRow("a-site", "c-1", { street: "Baustraße", house_number: "9", postal_code: "50670", city: "Köln" });
  await insertEmployeeRow("e-1", 100, { last_name: "Anstrich" });
  await insertEmployeeRow("e-2", 101, { last_name: "Borste" });
  await insertEmployeeRow("e-3", 102, { last_name: "Nichtdabei" });
  await seedMaterials(material("m-2001"), material("m-2002"), material("m-2003"));
  await saveService(service("s-1001"));
  await saveService(service("s-1002"));
  await saveQuote(quoteRecord("q-1", { quoteNumber: 1000, siteAddressId: "a-site" }));
  await saveQuoteItems("q-1", [
    quoteItem("qi-1", { position: 1, serviceId: "s-1001", materialSnapshot: SNAPSHOT, quantity: 10.625 }),
    quoteItem("qi-2", { position: 2, itemType: "text", description: "Hinweis", quantity: 0, unitPrice: 0 }),
  ]);
  await replaceQuoteMeasurements("qi-1", [measurement("qm-1"), measurement("qm-2", { sortOrder: 2, sign: -1, result: -1 })]);
  await saveProject(projectRecord("p-1", 1012, { title: "Fassade Nord/Süd: Haus 3", quoteId: "q-1", siteAddressId: "a-site" }));
  await saveProject(projectRecord("p-2", 1013));
  await replaceProjectTasks("p-1", [
    { id: "t-1", projectId: "p-1", title: "Grundieren", description: "", plannedHours: 7.5, done: true, createdAt: STAMP, updatedAt: STAMP },
    { id: "t-2", projectId: "p-1", title: "Streichen", description: "zweimal", plannedHours: 8, done: false, createdAt: "2026-03-02T09:00:00.000Z", updatedAt: STAMP },
  ]);
  await saveProjectAssignment({ id: "as-1", projectId: "p-1", employeeId: "e-1", workDate: "2026-03-04", plannedHours: 8, note: "", createdAt: STAMP, updatedAt: STAMP });
  const entry = { projectAssignmentId: null, workDate: "2026-03-04", startTime: "07:00", endTime: "15:30", breakMinutes: 30, note: "", createdAt: STAMP, updatedAt: STAMP };
  await saveTimeEntry({ ...entry, id: "te-1", employeeId: "e-2", projectId: "p-1" });
  await saveTimeEntry({ ...entry, id: "te-2", employeeId: "e-3", projectId: "p-2" });
  await insertMaterialUsageRow("u-1", "m-2001", "p-1");
  await saveInvoice(invoiceRecord("i-1", 1000, { projectId: "p-1", status: "sent" }));
  await saveInvoiceItems("i-1", [itemRecord("ii-1", 1, 10.625, 12.5, { serviceId: "s-1001", materialSnapshot: SNAPSHOT })], new Map([["ii-1", [measurement("im-1")]]]));
  await saveInvoice(invoiceRecord("i-2", 1001, { projectId: "p-1", status: "sent", title: "Storno" }));
  await saveInvoiceItems("i-2", [itemRecord("ii-2", 1, 10.625, -12.5)]);
  await ensureInvoiceAuditTables(await getDb());
  await dbTransaction([invoiceLinkStatement("i-1", "i-2", "storno", STAMP)]);
  await logInvoiceAudit("i-1", "sent", "Versendet", "per Post");
  await saveInvoice(invoiceRecord("i-3", 1002, { projectId: "p-2" }));
  await insertArchivedDocumentRow("d-1", { project_id: "p-1", number: "1000", file_path: "/tmp/a.pdf", file_name: "a.pdf" });
  await insertArchivedDocumentRow("d-2", { project_id: "p-2" });
}

const PROJECT_TABLES = [
  "projects",
  "project_tasks",
  "project_assignments",
  "time_entries",
  "material_usages",
  "quotes",
  "quote_items",
  "quote_measurements",
  "invoices",
  "invoice_items",
  "invoice_measurements",
];

async function snapshot(): Promise<Record<string, Record<string, unknown>[]>> {
  const tables: Record<string, Record<string, unknown>[]> = {};
  for (const table of PROJECT_TABLES) tables[table] = await tableRows(table);
  return tables;
}

async function project(id: string): Promise<Project> {
  return (await listProjects()).find((entry) => entry.id === id)!;
}

let t: TestDatabase | null = null;
let folder = "";
const openAnswers: Array<string | null> = [];
// Replaces the text the file plugin reads back, to damage a written file.
let readBack: ((text: string) => string) | null = null;
// Replaces the size the file plugin tells, for a file that grows after it was told.
let toldSize: number | null = null;
// The pieces of each write the file plugin has taken but not yet put in place, by its id.
const pendingPieces = new Map<string, Buffer[]>();

beforeEach(async () => {
  t = await openTestDatabase({ migrate: true });
  folder = path.join(t.root, FOLDER_NAME);
  fs.mkdirSync(folder);
  openAnswers.length = 0;
  readBack = null;
  toldSize = null;
  pendingPieces.clear();
  const db = t;
  // The dialog and file plugins answer from the test's folder; SQL and native
  // commands go where the test database sends them.
  setInvokeImplementation(async (command: string, args: InvokeArgs, options?: InvokeOptions) => {
    db.calls.push({ command, args });
    if (command === "plugin:dialog|open") return openAnswers.shift() ?? null;
    if (command === "plugin:fs|write_text_file") {
      // As the host: the pieces of a large file gather beside it under the
      // id the first one answers, and the last one puts them in its place.
      const file = decodeURIComponent(options!.headers!.path);
      const { piece, id } = JSON.parse(options!.headers!.options) as { piece?: string; id?: string };
      const bytes = Buffer.from(args as Uint8Array);
      if (piece === undefined) fs.writeFileSync(file, bytes);
      else if (piece === "first") {
        const named = String(pendingPieces.size + 1);
        pendingPieces.set(named, [bytes]);
        return named;
      } else if (piece === "abandon") pendingPieces.delete(id!);
      else {
        const gathered = pendingPieces.get(id!);
        if (gathered === undefined) throw `Datei konnte nicht geschrieben werden '${file}': das Schreiben wurde nicht begonnen oder schon abgebrochen`;
        gathered.push(bytes);
        if (piece === "last") {
          fs.writeFileSync(file, Buffer.concat(gathered));
          pendingPieces.delete(id!);
        }
      }
      return null;
    }
    if (command === "plugin:fs|text_file_size") return toldSize ?? fs.statSync((args as { path: string }).path).size;
    if (command === "plugin:fs|read_text_file") {
      // As the host: a file beyond the read's bound is refused, not read.
      const { path: file, options: readOptions } = args as { path: string; options?: { maxBytes?: number } };
      const maxBytes = readOptions?.maxBytes;
      if (maxBytes !== undefined && fs.statSync(file).size > maxBytes) throw `Datei ist größer als erlaubt (mehr als ${maxBytes} Bytes): ${file}`;
      const text = fs.readFileSync(file, "utf8");
      return new TextEncoder().encode(readBack ? readBack(text) : text);
    }
    if (command.startsWith("plugin:")) return db.plugin.invoke(command, args, options);
    return invokeNative(command, args, db.env);
  });
  await seedFirm();
});

afterEach(() => {
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
});

describe("writing the archive file", () => {
  it("writes indented JSON in key order that python's json.tool reproduces, without a byte order mark", async () => {
    const written = await writeProjectArchive(await project("p-1"), folder);
    expect(written).toBe(path.join(folder, "Lasuro-Projekt-1012-Fassade_Nord-Süd-_Haus_3.lasuro-project.json"));
    expect(await writeProjectArchive(await project("p-1"), `${folder}/`)).toBe(written);
    const bytes = fs.readFileSync(written);
    expect([...bytes.subarray(0, 3)]).toEqual([...Buffer.from('{\n ')]);
    const tool = spawnSync("python3", ["-m", "json.tool", "--indent", "2", "--no-ensure-ascii", written], { encoding: "utf8" });
    expect(tool.status).toBe(0);
    expect(tool.stdout).toBe(`${bytes.toString("utf8")}\n`);

    const archive = JSON.parse(bytes.toString("utf8")) as ProjectArchive;
    expect(Object.keys(archive)).toEqual([
      "format", "formatVersion", "createdAt", "project", "customer", "siteAddress", "tasks", "assignments",
      "timeEntries", "materialUsages", "quote", "invoices", "documents", "referencedMasterData",
    ]);
    expect(archive).toMatchObject({
      format: "Lasuro-Ruvuva-Project-Archive",
      formatVersion: 1,
      project: { id: "p-1", customerName: "Haus AG", quoteNumber: 1000, completedAt: null },
      customer: { id: "c-1" },
      siteAddress: { id: "a-site", city: "Köln" },
    });
    expect(archive.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(archive.tasks.map((task) => task.id)).toEqual(["t-2", "t-1"]);
    expect(archive.assignments.map((entry) => entry.id)).toEqual(["as-1"]);
    expect(archive.timeEntries.map((entry) => entry.id)).toEqual(["te-1"]);
    expect(archive.materialUsages.map((usage) => usage.id)).toEqual(["u-1"]);
    expect(archive.documents.map((document) => document.id)).toEqual(["d-1"]);
    // Nested snapshots, rows under their items, null where a value is missing.
    expect(archive.quote!.items.map((item) => [item.id, item.measurements.map((row) => row.id)])).toEqual([["qi-1", ["qm-1", "qm-2"]], ["qi-2", []]]);
    expect(archive.quote!.items[0].materialSnapshot).toMatchObject({ materialId: "m-2002", name: "Tiefgrund" });
    expect(archive.quote!.items[0].serviceSnapshot).toBeNull();
    expect(archive.invoices.map((invoice) => invoice.invoiceNumber)).toEqual([1001, 1000]);
    const first = archive.invoices[1];
    expect(first.items[0].measurements.map((row) => row.id)).toEqual(["im-1"]);
    expect(first.relations).toEqual([expect.objectContaining({ source_invoice_id: "i-1", target_invoice_id: "i-2", relation_type: "storno", related_number: 1001 })]);
    expect(first.audit.map((entry) => entry.action)).toContain("sent");
    expect(first).toMatchObject({ payments: [], dunningEntries: [] });
    expect(Object.keys(first).slice(-5)).toEqual(["items", "audit", "relations", "payments", "dunningEntries"]);
    const master = archive.referencedMasterData;
    expect(master.employees.map((employee) => employee.id)).toEqual(["e-1", "e-2"]);
    expect(master.materials.map((entry) => entry.id)).toEqual(["m-2001", "m-2002"]);
    expect(master.services.map((entry) => entry.id)).toEqual(["s-1001"]);
  }, 60000);

  // An invoice of hundreds of positions must not cost one read per item.
  it("reads the measurement rows of an invoice at once, each under its own item", async () => {
    const items = Array.from({ length: 40 }, (_, index) => itemRecord(`big-${index}`, index + 1, 2, 5));
    await saveInvoice(invoiceRecord("i-big", 1003, { projectId: "p-1" }));
    await saveInvoiceItems("i-big", items, new Map(items.map((entry, index) => [entry.id, [measurement(`bm-${index}`, { result: index })]])));
    const before = t!.calls.length;
    const archive = await buildProjectArchive(await project("p-1"));
    const reads = t!.calls.slice(before).filter((call) => /FROM invoice_measurements/.test(JSON.stringify(call.args)));
    expect(reads).toHaveLength(archive.invoices.length);
    const big = archive.invoices.find((invoice) => invoice.id === "i-big")!;
    expect(big.items.map((entry) => entry.measurements.map((row) => [row.id, row.invoiceItemId, row.result]))).toEqual(
      items.map((entry, index) => [[`bm-${index}`, entry.id, index]]),
    );
  });

  it("writes the file of a project whose emoji title would make too long a name", async () => {
    await saveProject(projectRecord("p-3", 1014, { title: "😀".repeat(80) }));
    const written = await writeProjectArchive(await project("p-3"), folder);
    expect(path.basename(written)).toBe(`Lasuro-Projekt-1014-${"😀".repeat(53)}.lasuro-project.json`);
    expect(JSON.parse(fs.readFileSync(written, "utf8")).project.id).toBe("p-3");
  });

  it("writes null for a project without quote", async () => {
    const text = fs.readFileSync(await writeProjectArchive(await project("p-2"), folder), "utf8");
    expect(text).toContain('\n  "quote": null,\n');
    expect(text).toContain('\n  "siteAddress": null,\n');
  });

  it.each([
    ["a file that no longer parses", (text: string) => text.slice(0, 20), "Projektarchiv wurde geschrieben, konnte aber nicht als JSON wieder gelesen werden."],
    ["another format", (text: string) => text.replace("Lasuro-Ruvuva-Project-Archive", "X"), "Projektarchiv-Prüfung fehlgeschlagen: ungültiges Archivformat."],
    ["the version as text", (text: string) => text.replace('"formatVersion": 1', '"formatVersion": "1"'), "Projektarchiv-Prüfung fehlgeschlagen: ungültige Formatversion."],
    ["another project", (text: string) => text.replace('"id": "p-1"', '"id": "p-9"'), "Projektarchiv-Prüfung fehlgeschlagen: Projekt-ID stimmt nicht überein."],
  ])("fails the check when the file read back holds %s", async (_case, damage, message) => {
    readBack = damage;
    await expect(writeProjectArchive(await project("p-1"), folder)).rejects.toThrow(message);
  });

  it("'Projekt sichern' reports the path and leaves the project alone; 'Projekt auslagern' archives only after a verified file", async () => {
    const shown: string[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
    openAnswers.push(folder);
    await backupProjectToDisk(await project("p-1"), (text) => shown.push(text));
    const file = path.join(folder, archiveFileName({ projectNumber: 1012, title: "Fassade Nord/Süd: Haus 3" }));
    expect(shown.pop()).toBe(`Projektsicherung erfolgreich geschrieben und geprüft: ${file}. Das Projekt wurde nicht verändert.`);
    expect((await project("p-1")).status).toBe("active");

    openAnswers.push(folder);
    readBack = (text) => text.replace('"id": "p-1"', '"id": "p-9"');
    let reloads = 0;
    await outsourceProjectToDisk(await project("p-1"), async () => void reloads++, (text) => shown.push(text));
    expect(shown.pop()).toBe("Projekt konnte nicht ausgelagert werden: Error: Projektarchiv-Prüfung fehlgeschlagen: Projekt-ID stimmt nicht überein.");
    expect([(await project("p-1")).status, reloads]).toEqual(["active", 0]);

    openAnswers.push(folder);
    readBack = null;
    await outsourceProjectToDisk(await project("p-1"), async () => void reloads++, (text) => shown.push(text));
    expect(shown.pop()).toBe(`Projektarchiv erfolgreich geschrieben und geprüft: ${file}. Das Projekt wurde anschließend als archiviert markiert.`);
    expect([(await project("p-1")).status, reloads]).toEqual(["archived", 1]);

    openAnswers.push(null);
    await backupProjectToDisk(await project("p-1"), (text) => shown.push(text));
    expect(shown).toEqual([]);
  }, 60000);
});

describe("restoring the archive file", () => {
  async function archiveOfP1(): Promise<string> {
    return writeProjectArchive(await project("p-1"), folder);
  }

  // The project gone together with what belonged to it: the restore must bring
  // back every row as it was.
  async function removeProjectP1(): Promise<void> {
    const db = await getDb();
    for (const query of [
      "DELETE FROM invoice_links",
      "DELETE FROM invoices WHERE project_id = 'p-1'",
      "DELETE FROM time_entries WHERE project_id = 'p-1'",
      "DELETE FROM material_usages WHERE project_id = 'p-1'",
      "DELETE FROM projects WHERE id = 'p-1'",
      "DELETE FROM quotes WHERE id = 'q-1'",
    ]) {
      await db.execute(query, []);
    }
  }

  it("brings back every row of the project table by table, and a second run changes nothing", async () => {
    const file = await archiveOfP1();
    const before = await snapshot();
    await removeProjectP1();
    expect((await tableRows("quote_measurements")).length).toBe(0);

    const shown: string[] = [];
    let reloads = 0;
    openAnswers.push(file);
    await restoreProjectArchive(async () => void reloads++, (text) => shown.push(text));
    expect(shown).toEqual([RESTORE_SUCCESS_TEXT]);
    expect(reloads).toBe(1);
    expect(await snapshot()).toEqual(before);

    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (text) => shown.push(text));
    expect(shown[1]).toBe(restoreSuccessText({ keptQuotes: 1, keptInvoices: 2 }));
    expect(await snapshot()).toEqual(before);
  }, 60000);

  it("keeps a stored project as it is, leaves a stored invoice's content as it is and only attaches one that lost its project", async () => {
    const file = await archiveOfP1();
    const db = await getDb();
    await db.execute("UPDATE projects SET status = 'archived', title = 'Neu' WHERE id = 'p-1'", []);
    // After the archive was written: i-1 was paid, moved to p-2, its item
    // replaced by another one; i-2 lost its project.
    await db.execute("UPDATE invoices SET status = 'paid', project_id = 'p-2' WHERE id = 'i-1'", []);
    await db.execute("UPDATE invoices SET project_id = NULL WHERE id = 'i-2'", []);
    await saveInvoiceItems("i-1", [itemRecord("ii-9", 1, 1, 100)]);
    await db.execute(
      "INSERT INTO invoice_payments (id, invoice_id, amount, payment_date, reference, created_at) VALUES ('pay-1', 'i-1', 119, '2026-03-20', '', $1)",
      [STAMP],
    );
    const before: Record<string, Record<string, unknown>[]> = { ...(await snapshot()), invoice_payments: await tableRows("invoice_payments") };

    openAnswers.push(file);
    const shown: string[] = [];
    await restoreProjectArchive(async () => {}, (text) => shown.push(text));

    expect(shown).toEqual([`${RESTORE_SUCCESS_TEXT} Bereits vorhanden und unverändert gelassen: 1 Angebot und 2 Rechnungen.`]);
    // i-1 stays with p-2, where it was moved; i-2 is linked to the project again, nothing else of it changes.
    const attached = before.invoices.map((row) => (row.id === "i-2" ? { ...row, project_id: "p-1", updated_at: expect.any(String) } : row));
    expect({ ...(await snapshot()), invoice_payments: await tableRows("invoice_payments") }).toEqual({ ...before, invoices: attached });
    expect((await tableRows("invoices")).find((row) => row.id === "i-2")!.updated_at).not.toBe(STAMP);
  }, 60000);

  it.each([
    [{ keptQuotes: 0, keptInvoices: 0 }, RESTORE_SUCCESS_TEXT],
    [{ keptQuotes: 1, keptInvoices: 0 }, `${RESTORE_SUCCESS_TEXT} Bereits vorhanden und unverändert gelassen: 1 Angebot.`],
    [{ keptQuotes: 0, keptInvoices: 1 }, `${RESTORE_SUCCESS_TEXT} Bereits vorhanden und unverändert gelassen: 1 Rechnung.`],
  ])("reports %j as kept", (result, text) => {
    expect(restoreSuccessText(result)).toBe(text);
  });

  it("stops at the first refused insert, keeps what came before, and a rerun after the cause is removed completes it", async () => {
    const file = await archiveOfP1();
    const before = await snapshot();
    await removeProjectP1();
    const db = await getDb();
    // The assignment's employee is gone (his assignment and time entries with him).
    await db.execute("DELETE FROM employees WHERE id = 'e-1'", []);

    vi.spyOn(console, "error").mockImplementation(() => {});
    const shown: string[] = [];
    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (text) => shown.push(text));
    expect(shown[0]).toMatch(/^Dokument-Restore fehlgeschlagen: .*FOREIGN KEY/);
    expect(console.error).toHaveBeenCalledWith("Dokument-Restore fehlgeschlagen:", expect.anything());
    const partial = await snapshot();
    expect(partial.projects.map((row) => row.id)).toEqual(["p-1", "p-2"]);
    expect(partial.project_tasks.length).toBe(2);
    expect(partial.project_assignments).toEqual([]);
    expect(partial.invoices.map((row) => row.id)).toEqual(["i-3"]);

    await insertEmployeeRow("e-1", 100, { last_name: "Anstrich" });
    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (text) => shown.push(text));
    // The quote came back whole in the first run.
    expect(shown[1]).toBe(restoreSuccessText({ keptQuotes: 1, keptInvoices: 0 }));
    expect(await snapshot()).toEqual(before);
  }, 60000);

  async function archiveObject(): Promise<ProjectArchive> {
    return buildProjectArchive(await project("p-1"));
  }

  // The page's restore of a file holding `text`: what the message line showed.
  async function restoreFileText(text: string): Promise<string[]> {
    const file = path.join(folder, "archiv.lasuro-project.json");
    fs.writeFileSync(file, text);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const shown: string[] = [];
    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (message) => shown.push(message));
    return shown;
  }

  const kindRefusal = (document: string, field: string, fault: string) => `${document} kann nicht wiederhergestellt werden: das Feld ${field} ${fault}.`;
  it.each([
    ["tasks that are no list", (a: Record<string, any>) => void (a.tasks = "t-1"), damagedEntryText("tasks")],
    ["a task without id", (a: Record<string, any>) => void (a.tasks[1] = { title: "ohne id" }), damagedEntryText("tasks")],
    ["an assignment with an empty id", (a: Record<string, any>) => void (a.assignments[0].id = ""), damagedEntryText("assignments")],
    ["a quote item that is null", (a: Record<string, any>) => void (a.quote.items[1] = null), damagedEntryText("quote.items")],
    ["measurement rows that are no list", (a: Record<string, any>) => void (a.invoices[1].items[0].measurements = {}), damagedEntryText("invoices.items.measurements")],
    // Each field must hold its kind of value, named as the screens name it.
    ["task hours as text", (a: Record<string, any>) => void (a.tasks[0].plannedHours = "8"), kindRefusal("Projekt 1012", "„Std.“ (Aufgabe 1)", "ist keine Zahl")],
    ["a task done as text", (a: Record<string, any>) => void (a.tasks[1].done = "ja"), kindRefusal("Projekt 1012", "„Erledigt“ (Aufgabe 2)", "ist weder ja noch nein")],
    ["a project title as a number", (a: Record<string, any>) => void (a.project.title = 1012), kindRefusal("Projekt 1012", "„Projektbezeichnung“", "ist kein Text")],
    ["a break as text", (a: Record<string, any>) => void (a.timeEntries[0].breakMinutes = "30"), kindRefusal("Projekt 1012", "„Pause (Minuten)“ (Zeiteintrag 1)", "ist keine Zahl")],
    ["an assignment's employee as a list", (a: Record<string, any>) => void (a.assignments[0].employeeId = ["e-1"]), kindRefusal("Projekt 1012", "„Mitarbeiter“ (Einsatz 1)", "ist kein Text")],
    ["a used quantity as text", (a: Record<string, any>) => void (a.materialUsages[0].quantity = "viel"), kindRefusal("Projekt 1012", "„Menge“ (Materialverbrauch 1)", "ist keine Zahl")],
    ["a quote's header text as an object", (a: Record<string, any>) => void (a.quote.headerText = { text: "Kopf" }), kindRefusal("Angebot 1000", "„Kopftext“", "ist kein Text")],
    ["a quote measurement result as text", (a: Record<string, any>) => void (a.quote.items[0].measurements[1].result = "1"), kindRefusal("Angebot 1000", "„Ergebnis“ (Aufmaßzeile 2 der Position 1)", "ist keine Zahl")],
    ["an invoice number as text", (a: Record<string, any>) => void (a.invoices[0].invoiceNumber = "1001"), kindRefusal("Rechnung an 1. Stelle der Datei", "„Rechnungsnummer“", "ist keine Zahl")],
    ["a unit price as German text", (a: Record<string, any>) => void (a.invoices[1].items[0].unitPrice = "12,50"), kindRefusal("Rechnung 1000", "„Einzelpreis“ (Position 1)", "ist keine Zahl")],
    ["a measurement label as a list", (a: Record<string, any>) => void (a.invoices[1].items[0].measurements[0].label = [87, 97, 110, 100]), kindRefusal("Rechnung 1000", "„Beschreibung / Zweck“ (Aufmaßzeile 1 der Position 1)", "ist kein Text")],
    ["a material snapshot as text", (a: Record<string, any>) => void (a.invoices[1].items[0].materialSnapshot = "Tiefgrund"), kindRefusal("Rechnung 1000", "„Material“ (Position 1)", "enthält keine lesbaren Angaben")],
    ["a material name in a snapshot as a list", (a: Record<string, any>) => void (a.quote.items[0].materialSnapshot.name = [84]), kindRefusal("Angebot 1000", "„Materialbezeichnung“ (Material der Position 1)", "ist kein Text")],
    ["a service snapshot's materials as an object", (a: Record<string, any>) => void (a.quote.items[0].serviceSnapshot = { name: "Streichen", materials: {} }), kindRefusal("Angebot 1000", "„Hinterlegte Materialien“ (Leistung der Position 1)", "ist keine Liste")],
    [
      "a price of a service snapshot's material as text",
      (a: Record<string, any>) => void (a.invoices[0].items[0].serviceSnapshot = { name: "Streichen", materials: [{ materialId: "m-2001", price: 4 }, { materialId: "m-2002", price: "4,00" }] }),
      kindRefusal("Rechnung 1001", "„Preis“ (Material 2 der Leistung der Position 1)", "ist keine Zahl"),
    ],
  ])("refuses %s before writing anything", async (_case, damage, message) => {
    const archive = await archiveObject();
    damage(archive as unknown as Record<string, any>);
    await removeProjectP1();
    const before = await snapshot();
    await expect(restoreProjectArchiveData(archive)).rejects.toThrow(message);
    expect(await snapshot()).toEqual(before);
  });

  // An invoice title given as its bytes would be stored as a BLOB, which no
  // list of the program reads back: Rechnungen would show no invoice at all.
  it.each([
    ["three bytes", "[76,97,115]"],
    ["3.9 million bytes", `[${"76,".repeat(3_900_000)}76]`],
  ])("refuses an invoice title of %s on the page, storing nothing", async (_case, bytes) => {
    const archive = await archiveObject();
    archive.invoices[0].title = "@";
    await removeProjectP1();
    const before = await snapshot();
    expect(await restoreFileText(projectArchiveText(archive).replace('"@"', bytes))).toEqual([
      "Dokument-Restore fehlgeschlagen: Error: Rechnung 1001 kann nicht wiederhergestellt werden: das Feld „Rechnungsbezeichnung“ ist kein Text.",
    ]);
    expect(await snapshot()).toEqual(before);
  });

  // Whatever field of a written row holds a list of bytes, the restore either
  // refuses it or leaves it unwritten: no table ever gets a BLOB from a file.
  it("stores no BLOB whichever field of a row holds bytes", async () => {
    // One row of each kind the restore writes.
    const writtenRows = (a: ProjectArchive) =>
      [
        a.project, a.tasks[0], a.assignments[0], a.timeEntries[0], a.materialUsages[0],
        a.quote!, a.quote!.items[0], a.quote!.items[0].measurements[0],
        a.invoices[1], a.invoices[1].items[0], a.invoices[1].items[0].measurements[0],
      ] as unknown as Record<string, unknown>[];
    const archive = await archiveObject();
    const fields = writtenRows(archive).flatMap((row, index) => Object.keys(row).filter((key) => key !== "id" && !Array.isArray(row[key])).map((key) => [index, key] as const));
    const blobs: string[] = [];
    // The SQL plugin answers a BLOB as the list of its bytes.
    const isBlob = (value: unknown) => Array.isArray(value) || value instanceof Uint8Array;
    for (const [index, key] of fields) {
      const changed = structuredClone(archive);
      writtenRows(changed)[index][key] = [76, 97, 115];
      await removeProjectP1();
      await restoreProjectArchiveData(changed).catch(() => {});
      for (const table of PROJECT_TABLES) {
        for (const row of await tableRows(table)) {
          for (const [column, value] of Object.entries(row)) if (isBlob(value)) blobs.push(`${key} → ${table}.${column}`);
        }
      }
    }
    expect(fields.map(([, key]) => key)).toEqual(expect.arrayContaining(["title", "done", "note", "unitPrice", "materialSnapshot", "label", "result"]));
    expect(blobs).toEqual([]);
  }, 120000);

  it("accepts missing values the import functions default and restores through the file text", async () => {
    const archive = await archiveObject();
    const entry = archive.timeEntries[0] as unknown as Record<string, unknown>;
    entry.breakMinutes = null;
    delete entry.note;
    archive.tasks[0].plannedHours = null as unknown as number;
    await removeProjectP1();
    await restoreProjectArchiveData(await parseProjectArchiveText(projectArchiveText(archive)));
    expect((await tableRows("time_entries")).find((row) => row.id === "te-1")).toMatchObject({ break_minutes: 0, note: "" });
    expect((await tableRows("project_tasks")).find((row) => row.id === "t-2")).toMatchObject({ planned_hours: 0 });
  });

  it.each([
    ["a quote number owned by another id", (a: ProjectArchive) => void (a.quote!.id = "q-other"), "Angebotsnummer 1000 ist bereits mit einer anderen ID vorhanden."],
    ["an invoice number owned by another id", (a: ProjectArchive) => void (a.invoices[0].id = "i-other"), "Rechnungsnummer 1001 ist bereits mit einer anderen ID vorhanden."],
  ])("refuses %s", async (_case, change, message) => {
    const archive = await archiveObject();
    change(archive);
    await expect(restoreProjectArchiveData(archive)).rejects.toThrow(message);
  });

  // What the user does next: two more projects, quotes and invoices, each
  // numbered as the program numbers them, from the highest stored number.
  async function numberAndSaveTwice(): Promise<Record<"projects" | "quotes" | "invoices", number[]>> {
    const given: Record<"projects" | "quotes" | "invoices", number[]> = { projects: [], quotes: [], invoices: [] };
    for (const round of [1, 2]) {
      const projectNumber = nextProjectNumber(await listProjects());
      await saveProject(projectRecord(`p-new-${round}`, projectNumber));
      const quoteNumber = nextQuoteNumber(await listQuotes());
      await saveQuote(quoteRecord(`q-new-${round}`, { quoteNumber }));
      const invoiceNumber = await nextInvoiceNumber();
      await saveInvoice(invoiceRecord(`i-new-${round}`, invoiceNumber));
      given.projects.push(projectNumber);
      given.quotes.push(quoteNumber);
      given.invoices.push(invoiceNumber);
    }
    return given;
  }

  // The number of a new project, quote or invoice is one more than the
  // highest stored: a number near 2^53 or beyond would make that sum clash
  // for ever, a fraction or a number below 1 is no business number.
  it.each([
    ["a project number of 1e300", "projects", (a: Record<string, any>) => void (a.project.projectNumber = 1e300), "Projektnummer 1e+300 ist ungültig: erlaubt sind ganze Zahlen von 1 bis 999.999.999.999."],
    ["a project number of 2^53-1", "projects", (a: Record<string, any>) => void (a.project.projectNumber = Number.MAX_SAFE_INTEGER), "Projektnummer 9007199254740991 ist ungültig"],
    ["a project number with a fraction", "projects", (a: Record<string, any>) => void (a.project.projectNumber = 1012.5), "Projektnummer 1012.5 ist ungültig"],
    ["a project number of 0", "projects", (a: Record<string, any>) => void (a.project.projectNumber = 0), "Projektnummer 0 ist ungültig"],
    ["a missing project number", "projects", (a: Record<string, any>) => void (a.project.projectNumber = null), "Projektnummer (leer) ist ungültig"],
    ["an invoice number of 1e300", "invoices", (a: Record<string, any>) => void (a.invoices[0].invoiceNumber = 1e300), "Rechnungsnummer 1e+300 ist ungültig"],
    ["an invoice number of 2^53-1", "invoices", (a: Record<string, any>) => void (a.invoices[0].invoiceNumber = Number.MAX_SAFE_INTEGER), "Rechnungsnummer 9007199254740991 ist ungültig"],
    ["an invoice number of 2^53+1", "invoices", (a: Record<string, any>) => void (a.invoices[0].invoiceNumber = 2 ** 53 + 1), "Rechnungsnummer 9007199254740992 ist ungültig"],
    ["an invoice number with a fraction", "invoices", (a: Record<string, any>) => void (a.invoices[0].invoiceNumber = 1001.5), "Rechnungsnummer 1001.5 ist ungültig"],
    ["a negative invoice number", "invoices", (a: Record<string, any>) => void (a.invoices[0].invoiceNumber = -1001), "Rechnungsnummer -1001 ist ungültig"],
    ["a missing invoice number", "invoices", (a: Record<string, any>) => void delete a.invoices[0].invoiceNumber, "Rechnungsnummer (leer) ist ungültig"],
    ["a quote number of 2^53-1", "quotes", (a: Record<string, any>) => void (a.quote.quoteNumber = Number.MAX_SAFE_INTEGER), "Angebotsnummer 9007199254740991 ist ungültig"],
    ["a quote number one past the bound", "quotes", (a: Record<string, any>) => void (a.quote.quoteNumber = 1e12), "Angebotsnummer 1000000000000 ist ungültig"],
  ])("refuses %s at its step, and numbering goes on", async (_case, table, change, message) => {
    const archive = await archiveObject();
    change(archive as unknown as Record<string, any>);
    await removeProjectP1();
    const before = (await tableRows(table)).map((row) => row.id);
    await expect(restoreProjectArchiveData(archive)).rejects.toThrow(message);
    expect((await tableRows(table)).map((row) => row.id)).toEqual(before);
    // An invoice number is checked after the project went in; a quote comes first.
    expect((await tableRows("projects")).map((row) => row.id)).toEqual(table === "invoices" ? ["p-1", "p-2"] : ["p-2"]);
    const given = await numberAndSaveTwice();
    expect(given.projects).toEqual([1014, 1015]);
    expect(given.invoices).toEqual([1003, 1004]);
    expect(given.quotes[1]).toBe(given.quotes[0] + 1);
  });

  it("takes numbers up to the bound as they are, and numbering goes on from them", async () => {
    const archive = await archiveObject();
    archive.project.projectNumber = MAX_DOCUMENT_NUMBER;
    archive.quote!.quoteNumber = MAX_DOCUMENT_NUMBER;
    archive.invoices[0].invoiceNumber = MAX_DOCUMENT_NUMBER;
    await removeProjectP1();
    await restoreProjectArchiveData(archive);
    expect((await tableRows("invoices")).find((row) => row.id === "i-2")!.invoice_number).toBe(MAX_DOCUMENT_NUMBER);
    const next = [MAX_DOCUMENT_NUMBER + 1, MAX_DOCUMENT_NUMBER + 2];
    expect(await numberAndSaveTwice()).toEqual({ projects: next, quotes: next, invoices: next });
  });

  // A new document goes in with all its rows or not at all: skipping a taken
  // id would store a head without the item and report success.
  it.each([
    [
      "an invoice item id held by another invoice",
      async () => {
        await saveInvoice(invoiceRecord("i-9", 1009, { projectId: "p-2" }));
        await saveInvoiceItems("i-9", [itemRecord("ii-1", 1, 1, 1)]);
      },
      (_a: ProjectArchive) => {},
      "Rechnung 1000 kann nicht wiederhergestellt werden: die Positions-ID „ii-1“ ist bereits vergeben.",
    ],
    [
      "an invoice measurement id held by another invoice's item",
      async () => {
        await saveInvoice(invoiceRecord("i-9", 1009, { projectId: "p-2" }));
        await saveInvoiceItems("i-9", [itemRecord("ii-9", 1, 1, 1)], new Map([["ii-9", [measurement("im-1")]]]));
      },
      (_a: ProjectArchive) => {},
      "Rechnung 1000 kann nicht wiederhergestellt werden: die Aufmaß-ID „im-1“ ist bereits vergeben.",
    ],
    [
      "an item id the file gives twice in one invoice",
      async () => {},
      (a: ProjectArchive) => void a.invoices[1].items.push({ ...a.invoices[1].items[0], position: 2, measurements: [] }),
      "Rechnung 1000 kann nicht wiederhergestellt werden: die Positions-ID „ii-1“ ist bereits vergeben.",
    ],
    [
      "an item id the file gives in two invoices",
      async () => {},
      (a: ProjectArchive) => void (a.invoices[1].items[0].id = "ii-2"),
      "Rechnung 1000 kann nicht wiederhergestellt werden: die Positions-ID „ii-2“ ist bereits vergeben.",
    ],
  ])("refuses a new invoice with %s and keeps the invoice before it", async (_case, seed, change, message) => {
    const archive = await archiveObject();
    change(archive);
    await removeProjectP1();
    await seed();
    const itemsBefore = await tableRows("invoice_items");
    const rowsBefore = await tableRows("invoice_measurements");
    await expect(restoreProjectArchiveData(archive)).rejects.toThrow(message);
    const invoices = (await tableRows("invoices")).map((row) => row.id);
    // 1001 (i-2) comes first in the file and is back whole; 1000 (i-1) is not there at all.
    expect(invoices).toContain("i-2");
    expect(invoices).not.toContain("i-1");
    const items = await tableRows("invoice_items");
    expect(items.filter((row) => row.invoice_id === "i-2").map((row) => row.id)).toEqual(["ii-2"]);
    expect(items.filter((row) => row.invoice_id !== "i-2")).toEqual(itemsBefore);
    expect(await tableRows("invoice_measurements")).toEqual(rowsBefore);
  });

  it("refuses a new quote whose item id another quote holds, before the project, and says so on the page", async () => {
    const archive = await archiveObject();
    await removeProjectP1();
    await saveQuote(quoteRecord("q-9", { quoteNumber: 1009 }));
    await saveQuoteItems("q-9", [quoteItem("qi-2")]);
    const before = await snapshot();
    expect(await restoreFileText(projectArchiveText(archive))).toEqual(["Dokument-Restore fehlgeschlagen: Error: Angebot 1000 kann nicht wiederhergestellt werden: die Positions-ID „qi-2“ ist bereits vergeben."]);
    expect(await snapshot()).toEqual(before);
  });

  // A text far beyond anything typed into the program would take minutes to
  // store and hang the window that opens its document: the document holding
  // it is refused at its step, through the page's action on the file.
  const overlong = (size = 1_000_001) => "x".repeat(size);
  const tooLong = (document: string, field: string) =>
    `Dokument-Restore fehlgeschlagen: Error: ${document} kann nicht wiederhergestellt werden: das Feld ${field} hat mehr als 1.000.000 Zeichen.`;
  it.each([
    [
      "an item of the quote",
      (a: Record<string, any>) => void (a.quote.items[1].description = overlong()),
      tooLong("Angebot 1000", "„Beschreibung“ (Position 2)"),
      { quotes: [], projects: ["p-2"], invoices: ["i-3"] },
    ],
    [
      "the project",
      (a: Record<string, any>) => void (a.project.description = overlong()),
      tooLong("Projekt 1012", "„Projektbeschreibung“"),
      { quotes: ["q-1"], projects: ["p-2"], invoices: ["i-3"] },
    ],
    [
      "the second task of the project",
      (a: Record<string, any>) => void (a.tasks[1].title = overlong()),
      tooLong("Projekt 1012", "„Aufgabe“ (Aufgabe 2)"),
      { quotes: ["q-1"], projects: ["p-1", "p-2"], project_tasks: ["t-2"], invoices: ["i-3"] },
    ],
    [
      "the note of a time entry",
      (a: Record<string, any>) => void (a.timeEntries[0].note = overlong()),
      tooLong("Projekt 1012", "„Hinweis / Tätigkeit“ (Zeiteintrag 1)"),
      { projects: ["p-1", "p-2"], project_tasks: ["t-1", "t-2"], time_entries: ["te-2"] },
    ],
    [
      "a material of the service snapshot of the second invoice's item",
      (a: Record<string, any>) => void (a.invoices[1].items[0].serviceSnapshot = { name: "Streichen", materials: [{ materialId: "m-2001", name: overlong() }] }),
      tooLong("Rechnung 1000", "„Material“ (Material 1 der Leistung der Position 1)"),
      { invoices: ["i-2", "i-3"], invoice_items: ["ii-2"] },
    ],
    [
      "the head of the first invoice",
      (a: Record<string, any>) => void (a.invoices[0].headerText = overlong()),
      tooLong("Rechnung 1001", "„Kopftext“"),
      { projects: ["p-1", "p-2"], invoices: ["i-3"] },
    ],
    [
      "the material snapshot of the second invoice's item",
      (a: Record<string, any>) => void (a.invoices[1].items[0].materialSnapshot.name = overlong()),
      tooLong("Rechnung 1000", "„Materialbezeichnung“ (Material der Position 1)"),
      { invoices: ["i-2", "i-3"], invoice_items: ["ii-2"] },
    ],
    [
      "a measurement row of the second invoice",
      (a: Record<string, any>) => void (a.invoices[1].items[0].measurements[0].label = overlong()),
      tooLong("Rechnung 1000", "„Beschreibung / Zweck“ (Aufmaßzeile 1 der Position 1)"),
      { invoices: ["i-2", "i-3"], invoice_measurements: [] },
    ],
    // Far beyond the bound: refused while the file is read, before anything is written.
    [
      "an item of the second invoice, 12 million characters long",
      (a: Record<string, any>) => void (a.invoices[1].items[0].description = overlong(12_000_001)),
      "Dokument-Restore fehlgeschlagen: Error: Die ausgewählte Datei ist kein gültiges Projektarchiv: sie enthält einen Text von mehr als 1.000.000 Zeichen.",
      { quotes: [], projects: ["p-2"], invoices: ["i-3"], invoice_items: [] },
    ],
  ])("refuses a text of more than a million characters in %s, keeping the inserts before it", async (_case, change, message, stored) => {
    const archive = await archiveObject();
    change(archive as unknown as Record<string, any>);
    await removeProjectP1();
    expect(await restoreFileText(projectArchiveText(archive))).toEqual([message]);
    for (const [table, ids] of Object.entries(stored)) {
      expect((await tableRows(table)).map((row) => row.id).sort(), table).toEqual(ids);
    }
  });

  // A million emoji written as escapes take twelve bytes each: the most a
  // text within the bound can take in a file, which the read still lets pass.
  it("counts characters, not UTF-16 units or bytes: a million emoji go in, one more character does not", async () => {
    const archive = await archiveObject();
    const million = "😀".repeat(1_000_000);
    archive.invoices[0].description = "@";
    archive.invoices[1].items[0].description = `${million}x`;
    await removeProjectP1();
    const text = projectArchiveText(archive).replace('"@"', `"${"\\ud83d\\ude00".repeat(1_000_000)}"`);
    expect(await restoreFileText(text)).toEqual([
      "Dokument-Restore fehlgeschlagen: Error: Rechnung 1000 kann nicht wiederhergestellt werden: das Feld „Beschreibung“ (Position 1) hat mehr als 1.000.000 Zeichen.",
    ]);
    expect((await tableRows("invoices")).find((row) => row.id === "i-2")!.description).toBe(million);
  });

  it("restores the snapshots it wrote itself, a service's materials included", async () => {
    const line = {
      id: "l-1", serviceId: "s-1002", materialId: "m-2003", quantityPerUnit: 0.25, materialName: "Dispersionsfarbe", materialUnit: "l",
      materialPrice: 3.5, calculatedCost: 0.88, createdAt: STAMP, updatedAt: STAMP,
    };
    await saveInvoice(invoiceRecord("i-4", 1003, { projectId: "p-1" }));
    await saveInvoiceItems("i-4", [
      itemRecord("ii-4", 1, 2, 9, { serviceId: "s-1002", serviceSnapshot: serviceSnapshotOf(service("s-1002"), [line]) }),
      itemRecord("ii-5", 2, 3, 4, { materialSnapshot: materialSnapshotOf(material("m-2003")) }),
    ]);
    const file = await archiveOfP1();
    const before = await snapshot();
    await removeProjectP1();
    const shown: string[] = [];
    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (text) => shown.push(text));
    expect(shown).toEqual([RESTORE_SUCCESS_TEXT]);
    expect(await snapshot()).toEqual(before);
  }, 60000);

  // The archive's text with its placeholder "@" (a text in quotes) replaced
  // by a text with an escaped quote every megabyte, so that the file is
  // exactly `size` bytes long; written piece by piece. The file's path.
  function writeGrownArchive(name: string, text: string, size: number): string {
    const file = path.join(folder, name);
    const [head, tail] = text.split('"@"').map((part) => Buffer.from(part));
    const piece = Buffer.from(`${"x".repeat(1024 * 1024 - 2)}\\"`);
    const out = fs.openSync(file, "w");
    try {
      fs.writeSync(out, head);
      fs.writeSync(out, '"');
      let left = size - head.length - tail.length - 2;
      for (; left >= piece.length; left -= piece.length) fs.writeSync(out, piece);
      fs.writeSync(out, "x".repeat(left));
      fs.writeSync(out, '"');
      fs.writeSync(out, tail);
    } finally {
      fs.closeSync(out);
    }
    return file;
  }

  const readsOf = (file: string) => t!.calls.filter((call) => call.command === "plugin:fs|read_text_file" && (call.args as { path: string }).path === file).length;

  // A file of hundreds of megabytes whose text is cut by an escaped quote
  // every megabyte passes the watch for long texts and would be read whole
  // into the page: its size is asked first.
  it.each([
    ["of 200 MB", 200 * 1024 * 1024],
    ["one byte past the bound", MAX_ARCHIVE_BYTES + 1],
  ])("refuses a file %s whose text has an escaped quote every megabyte before reading it", async (_case, size) => {
    const archive = await archiveObject();
    archive.project.description = "@";
    await removeProjectP1();
    const before = await snapshot();
    const file = writeGrownArchive("gross.lasuro-project.json", projectArchiveText(archive), size);
    expect(fs.statSync(file).size).toBe(size);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const shown: string[] = [];
    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (message) => shown.push(message));
    expect(shown).toEqual([`Dokument-Restore fehlgeschlagen: Error: ${OVERSIZED_FILE_TEXT}`]);
    expect(OVERSIZED_FILE_TEXT).toBe("Die ausgewählte Datei ist zu groß für ein Projektarchiv: mehr als 96 MB.");
    expect(readsOf(file)).toBe(0);
    expect(await snapshot()).toEqual(before);
  }, 60000);

  it("reads and restores a file of exactly the bound, and refuses one that grew past it after its size was told", async () => {
    const archive = await archiveObject();
    // A reference copy, which the restore never writes, takes up the room.
    (archive.customer as unknown as Record<string, unknown>).notes = "@";
    const restored = await snapshot();
    await removeProjectP1();
    const text = projectArchiveText(archive);
    const shown: string[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});

    openAnswers.push(writeGrownArchive("gewachsen.lasuro-project.json", text, MAX_ARCHIVE_BYTES + 1));
    toldSize = 1000;
    await restoreProjectArchive(async () => {}, (message) => shown.push(message));
    expect(shown).toEqual([`Dokument-Restore fehlgeschlagen: Error: ${OVERSIZED_FILE_TEXT}`]);
    expect((await tableRows("projects")).map((row) => row.id)).toEqual(["p-2"]);

    toldSize = null;
    const file = writeGrownArchive("voll.lasuro-project.json", text, MAX_ARCHIVE_BYTES);
    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (message) => shown.push(message));
    expect(shown[1]).toBe(RESTORE_SUCCESS_TEXT);
    expect(readsOf(file)).toBe(1);
    expect(await snapshot()).toEqual(restored);
  }, 180000);

  // Every file the writer verifies must restore: a project whose file fills
  // the bound exactly is written, checked and brought back whole; one byte
  // more and the writer refuses it before it writes or marks anything.
  it("writes and restores a project whose file is exactly the bound, and refuses to write one a byte beyond it", async () => {
    const TEXT = 990_000;
    const count = Math.floor(MAX_ARCHIVE_BYTES / TEXT);
    const lang = (index: number) => itemRecord(`lang-${index}`, index + 1, 1, 2, { description: index < count ? "W".repeat(TEXT) : "" });
    await saveInvoiceItems("i-3", Array.from({ length: count + 1 }, (_, index) => lang(index)));
    const db = await getDb();
    const describe = (id: string, text: string) => db.execute("UPDATE invoice_items SET description = $1 WHERE id = $2", [text, id]);
    // The last position's text fills the room left; an "ä" takes two bytes.
    const room = MAX_ARCHIVE_BYTES - Buffer.byteLength(projectArchiveText(await buildProjectArchive(await project("p-2"))));
    expect(room > 0 && room <= 2 * TEXT).toBe(true);
    await describe(`lang-${count}`, `${"W".repeat(room % 2)}${"ä".repeat(Math.floor(room / 2))}`);
    // What the restore must bring back, told without reading 96 MB twice more.
    const items = () => db.select("SELECT count(*) AS n, sum(length(description)) AS chars, group_concat(id) AS ids FROM invoice_items WHERE invoice_id = 'i-3'", []);
    const filled = await items();

    const shown: string[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
    openAnswers.push(folder);
    await backupProjectToDisk(await project("p-2"), (text) => shown.push(text));
    const file = path.join(folder, archiveFileName({ projectNumber: 1013, title: "Projekt 1013" }));
    expect(shown.pop()).toBe(`Projektsicherung erfolgreich geschrieben und geprüft: ${file}. Das Projekt wurde nicht verändert.`);
    expect(fs.statSync(file).size).toBe(MAX_ARCHIVE_BYTES);
    const written = fs.readFileSync(file);

    // A byte more: "Projekt auslagern" neither replaces the file nor marks the project.
    await describe("lang-0", "W".repeat(TEXT + 1));
    let reloads = 0;
    openAnswers.push(folder);
    await outsourceProjectToDisk(await project("p-2"), async () => void reloads++, (text) => shown.push(text));
    expect(shown.pop()).toBe(`Projekt konnte nicht ausgelagert werden: Error: ${OVERSIZED_PROJECT_TEXT}`);
    expect(OVERSIZED_PROJECT_TEXT).toBe("Das Projekt ist zu groß für ein Projektarchiv: die Datei hätte mehr als 96 MB. Es wurde nichts geschrieben.");
    expect(fs.readFileSync(file).equals(written)).toBe(true);
    expect([(await project("p-2")).status, reloads]).toEqual(["active", 0]);

    for (const query of ["DELETE FROM invoices WHERE project_id = 'p-2'", "DELETE FROM time_entries WHERE project_id = 'p-2'", "DELETE FROM projects WHERE id = 'p-2'"]) {
      await db.execute(query, []);
    }
    openAnswers.push(file);
    await restoreProjectArchive(async () => {}, (text) => shown.push(text));
    expect(shown).toEqual([RESTORE_SUCCESS_TEXT]);
    expect(await items()).toEqual(filled);
    expect((await project("p-2")).status).toBe("active");
    // Writes, checks and restores 96 MB: minutes on a busy machine.
  }, 600000);

  it("refuses a project whose customer is missing with the database's message", async () => {
    const archive = await archiveObject();
    archive.project.customerId = "c-gone";
    archive.quote = null;
    await removeProjectP1();
    await expect(restoreProjectArchiveData(archive)).rejects.toThrow(/FOREIGN KEY/);
    expect((await tableRows("projects")).map((row) => row.id)).toEqual(["p-2"]);
  });

  it("answers nothing for a cancelled dialog and names an unreadable file", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await readProjectArchive()).toBeNull();
    openAnswers.push(path.join(folder, "fehlt.json"));
    await expect(readProjectArchive()).rejects.toThrow("Das ausgewählte Projektarchiv konnte nicht gelesen werden.");
    const shown: string[] = [];
    fs.writeFileSync(path.join(folder, "alt.json"), JSON.stringify({ format: "Lasuro-Ruvuva-Project-Archive", formatVersion: "1" }));
    openAnswers.push(path.join(folder, "alt.json"));
    await restoreProjectArchive(async () => {}, (text) => shown.push(text));
    expect(shown).toEqual(["Dokument-Restore fehlgeschlagen: Error: Nicht unterstützte Projektarchiv-Version: 1"]);
    const open = t!.calls.find((call) => call.command === "plugin:dialog|open")!;
    expect(open.args).toEqual({
      options: {
        title: "Lasuro-Projektarchiv auswählen",
        multiple: false,
        filters: [
          { name: "Lasuro-Projektarchiv", extensions: ["lasuro-project.json"] },
          { name: "JSON-Datei", extensions: ["json"] },
        ],
      },
    });
  });
});
