import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { STAMP, insertCustomerRow, insertProjectRow, insertQuoteRow } from "../../test/repositoryFixtures";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { checkMaterialBudget, quoteMaterialBudgetReader, type ProjectMaterialBudgets } from "./materialBudget";
import { insertServiceLine, material, seedMaterials } from "./materialFixtures";

interface ItemRow {
  itemType?: string;
  quantity?: number | null;
  serviceId?: string | null;
  // Stored as given when text (broken JSON too), else as JSON.
  serviceSnapshot?: unknown;
  materialSnapshot?: unknown;
}

const asColumn = (snapshot: unknown) =>
  snapshot === undefined || snapshot === null ? null : typeof snapshot === "string" ? snapshot : JSON.stringify(snapshot);

let quoteNumber = 1000;

// A quote with these items, and a project made from it.
async function projectWithQuote(projectId: string, items: ItemRow[]): Promise<void> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  quoteNumber += 1;
  const quoteId = `q-${projectId}`;
  await insertQuoteRow(quoteId, quoteNumber, "c-1");
  for (const [index, item] of items.entries()) {
    await db.execute(
      `INSERT INTO quote_items (id, quote_id, position, item_type, quantity, service_id, service_snapshot, material_snapshot, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $9)`,
      [
        `${quoteId}-${index}`,
        quoteId,
        index + 1,
        item.itemType ?? "position",
        item.quantity ?? 0,
        item.serviceId ?? null,
        asColumn(item.serviceSnapshot),
        asColumn(item.materialSnapshot),
        STAMP,
      ],
    );
  }
  await insertProjectRow(projectId, quoteNumber, "c-1", { quote_id: quoteId });
}


describe("project material budget", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedMaterials(material("paint", { articleNumber: "1000" }), material("primer", { articleNumber: "1001" }), material("tape", { articleNumber: "1002" }));
    await insertCustomerRow("c-1", 10001);
    // The live catalogue: "s-live" uses 0.25 per unit of primer and of tape.
    await insertServiceLine("s-live", "primer");
    await insertServiceLine("s-live", "tape");
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it.each<[string, ItemRow[], Record<string, number>]>([
    ["an item's own material plans its quantity", [{ quantity: 12, materialSnapshot: { materialId: "tape" } }], { tape: 12 }],
    [
      "a service snapshot plans quantity × per unit of each line",
      [{ quantity: 40, serviceSnapshot: { serviceId: "s-live", materials: [{ materialId: "paint", quantityPerUnit: 0.25 }] } }],
      { paint: 10 },
    ],
    ["the snapshot's empty list wins over the live lines", [{ quantity: 40, serviceId: "s-live", serviceSnapshot: { serviceId: "s-live", materials: [] } }], {}],
    ["without a snapshot list the live lines of an existing service count", [{ quantity: 8, serviceId: "s-live", serviceSnapshot: { serviceId: "s-live" } }], { primer: 2, tape: 2 }],
    ["a service gone from the catalogue plans nothing", [{ quantity: 8, serviceId: "s-gone" }], {}],
    ["text items are skipped", [{ itemType: "text", quantity: 5, materialSnapshot: { materialId: "paint" }, serviceId: "s-live" }], {}],
    [
      "unreadable snapshots and lines plan nothing and fail nothing",
      [
        { quantity: 3, serviceSnapshot: "{kaputt", materialSnapshot: "[1, 2" },
        { quantity: 3, serviceSnapshot: { materials: [null, 7, { quantityPerUnit: 2 }, { materialId: "paint", quantityPerUnit: "x" }] } },
        { quantity: 3, materialSnapshot: { materialId: "" } },
        { quantity: null, materialSnapshot: { materialId: "primer" } },
      ],
      { paint: 0, primer: 0 },
    ],
    [
      "a material planned by several items sums them",
      [
        { quantity: 40, serviceSnapshot: { materials: [{ materialId: "paint", quantityPerUnit: 0.25 }] } },
        { quantity: 2, materialSnapshot: { materialId: "paint" }, serviceId: "s-live" },
      ],
      { paint: 12, primer: 0.5, tape: 0.5 },
    ],
  ])("%s", async (_, items, expected) => {
    await projectWithQuote("p-1", items);
    expect(Object.fromEntries(await quoteMaterialBudgetReader()("q-p-1"))).toEqual(expected);
  });

  it("reads only the asked quote's items, the catalogue and each service's lines once, and keeps each budget", async () => {
    const live = { quantity: 4, serviceId: "s-live" };
    await projectWithQuote("p-1", [live, live]);
    await projectWithQuote("p-2", [live]);
    const budgetOf = quoteMaterialBudgetReader();
    const sent = t!.calls.length;
    const budgets = [await budgetOf("q-p-1"), await budgetOf("q-p-2"), await budgetOf("q-p-1")];
    expect(budgets.map((budget) => Object.fromEntries(budget))).toEqual([
      { primer: 2, tape: 2 },
      { primer: 1, tape: 1 },
      { primer: 2, tape: 2 },
    ]);
    const reads = t!.calls.slice(sent).map(callQuery);
    expect(reads.filter((query) => query.includes("FROM service_materials"))).toHaveLength(1);
    expect(reads.filter((query) => query.includes("FROM service_catalog"))).toHaveLength(1);
    expect(reads.filter((query) => query.includes("FROM quote_items"))).toHaveLength(2);
  });

  it("tries a failed read again on the next question", async () => {
    await projectWithQuote("p-1", [{ quantity: 4, serviceId: "s-live" }]);
    const budgetOf = quoteMaterialBudgetReader();
    await getDb().then((db) => db.execute("ALTER TABLE quote_items RENAME TO quote_items_away"));
    await expect(budgetOf("q-p-1")).rejects.toBeDefined();
    await getDb().then((db) => db.execute("ALTER TABLE quote_items_away RENAME TO quote_items"));
    expect(Object.fromEntries(await budgetOf("q-p-1"))).toEqual({ primer: 1, tape: 1 });
  });
});

describe("budget check of the usage in the dialog", () => {
  const projects = [
    { id: "p-quote", quoteId: "q-1" },
    { id: "p-plain", quoteId: null },
  ];
  const budgets: ProjectMaterialBudgets = new Map([["p-quote", new Map([["paint", 10]])]]);
  const usage = (id: string, quantity: number, fields: { materialId?: string; projectId?: string | null } = {}) => ({
    id,
    materialId: "paint",
    projectId: "p-quote",
    quantity,
    ...fields,
  });

  it.each<[string, number, boolean]>([
    ["exactly as planned is silent", 10, false],
    ["a hair above through summed decimals is silent", 10.0000005, false],
    ["10.01 warns", 10.01, true],
  ])("%s", (_, quantity, exceeded) => {
    expect(checkMaterialBudget(usage("new", quantity), [], projects, budgets)).toEqual({ planned: 10, used: quantity, exceeded });
  });

  it("counts the project's other usages of the material, never the edited usage's own stored row", () => {
    const stored = [
      usage("u-1", 4),
      usage("u-2", 5),
      usage("u-other-material", 50, { materialId: "primer" }),
      usage("u-other-project", 50, { projectId: "p-plain" }),
      usage("u-none", 50, { projectId: null }),
    ];
    expect(checkMaterialBudget(usage("u-2", 1.5), stored, projects, budgets)).toEqual({ planned: 10, used: 5.5, exceeded: false });
    expect(checkMaterialBudget(usage("new", 1.5), stored, projects, budgets)).toEqual({ planned: 10, used: 10.5, exceeded: true });
  });

  it("warns at any use of a material the quote does not plan", () => {
    expect(checkMaterialBudget(usage("new", 0.01, { materialId: "tape" }), [], projects, budgets)).toEqual({ planned: 0, used: 0.01, exceeded: true });
  });

  it.each<[string, ReturnType<typeof usage>, ProjectMaterialBudgets | null]>([
    ["a usage without project", usage("new", 99, { projectId: null }), budgets],
    ["a project without quote", usage("new", 99, { projectId: "p-plain" }), budgets],
    ["budgets not computed (yet, or failed)", usage("new", 99), null],
    ["a project whose budget is not computed yet", usage("new", 99), new Map()],
  ])("no check for %s", (_, checked, given) => {
    expect(checkMaterialBudget(checked, [], projects, given)).toBeNull();
  });
});
