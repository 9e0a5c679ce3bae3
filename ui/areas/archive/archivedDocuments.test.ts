import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { insertCustomerRow, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  deleteArchivedDocument,
  filterArchivedDocuments,
  listArchivedDocuments,
  saveArchivedDocument,
  type ArchivedDocument,
} from "./archivedDocuments";

function entry(id: string, fields: Partial<ArchivedDocument> = {}): ArchivedDocument {
  return {
    id,
    type: "other",
    number: "",
    title: `Dokument ${id}`,
    customerId: null,
    projectId: null,
    sourceId: null,
    filePath: "",
    fileName: `${id}.pdf`,
    createdAt: "2026-03-01T10:00:00.000Z",
    updatedAt: "2026-03-01T10:00:00.000Z",
    ...fields,
  };
}

describe("archived document register", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("c-1", 10001, { company: "Wohnbau Nord GmbH" });
    await insertCustomerRow("c-2", 10002, { company: "  ", first_name: "Anna", last_name: "Berg" });
    await insertProjectRow("p-1", 7, "c-1", { title: "Fassade Süd" });
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("lists newest first with joined names, and an update keeps created_at and the order", async () => {
    await saveArchivedDocument(entry("old", { customerId: "c-1", projectId: "p-1", createdAt: "2026-01-01T00:00:00.000Z" }));
    await saveArchivedDocument(entry("new", { customerId: "c-2", createdAt: "2026-02-01T00:00:00.000Z" }));
    await saveArchivedDocument(entry("none", { createdAt: "2026-01-15T00:00:00.000Z" }));
    // An edit that sends another created_at must not move the entry.
    await saveArchivedDocument(
      entry("old", { title: "Geändert", type: "invoice", createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2026-04-01T00:00:00.000Z" }),
    );

    const list = await listArchivedDocuments();
    expect(list.map((d) => [d.id, d.customerName, d.projectName])).toEqual([
      ["new", "Anna Berg", "—"],
      ["none", "—", "—"],
      ["old", "—", "—"],
    ]);
    const [stored] = await tableRows("archived_documents").then((rows) => rows.filter((row) => row.id === "old"));
    expect(stored).toMatchObject({
      title: "Geändert",
      type: "invoice",
      customer_id: null,
      project_id: null,
      created_at: "2026-01-01T00:00:00.000Z",
      updated_at: "2026-04-01T00:00:00.000Z",
    });
  });

  it("names customer and project, and clears them when they are deleted", async () => {
    await saveArchivedDocument(entry("a", { customerId: "c-1", projectId: "p-1", sourceId: "inv-1" }));
    expect((await listArchivedDocuments())[0]).toMatchObject({
      customerName: "Wohnbau Nord GmbH",
      projectName: "7 – Fassade Süd",
      sourceId: "inv-1",
    });
    const db = await getDb();
    await db.execute("DELETE FROM projects WHERE id = 'p-1'");
    await db.execute("DELETE FROM customers WHERE id = 'c-1'");
    expect((await listArchivedDocuments())[0]).toMatchObject({ customerId: null, projectId: null, customerName: "—", projectName: "—" });
  });

  it("deletes one entry by id", async () => {
    await saveArchivedDocument(entry("a"));
    await saveArchivedDocument(entry("b"));
    await deleteArchivedDocument("a");
    expect((await listArchivedDocuments()).map((d) => d.id)).toEqual(["b"]);
  });

  it("filters by type and by search text over number, title, names and file name", () => {
    const entries = [
      entry("1", { type: "invoice", number: "", fileName: "Rechnung-1001.pdf", customerName: "—", projectName: "—" }),
      entry("2", { type: "offer", number: "A-7", title: "Angebot Flur", customerName: "Wohnbau Nord GmbH", projectName: "—" }),
      entry("3", { type: "other", title: "Aufmaß", customerName: "—", projectName: "7 – Fassade Süd" }),
    ];
    const cases: Array<[search: string, filter: "all" | "offer" | "invoice" | "other", ids: string[]]> = [
      ["1001", "all", ["1"]],
      ["", "all", ["1", "2", "3"]],
      ["WOHNBAU", "all", ["2"]],
      ["fassade", "other", ["3"]],
      ["fassade", "invoice", []],
      ["", "offer", ["2"]],
    ];
    for (const [search, filter, ids] of cases) {
      expect(filterArchivedDocuments(entries, search, filter).map((d) => d.id), `${search}/${filter}`).toEqual(ids);
    }
  });
});
