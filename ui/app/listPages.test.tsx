// @vitest-environment jsdom
import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";
import { act } from "react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { render } from "../test/domHarness";
import { openTestDatabase, type TestDatabase } from "../test/testDatabase";
import { listCustomers, type Customer } from "../areas/customers/customers";
import { LIST_ROW_HEIGHT } from "../components/ListTable";
import type { PageContext } from "./AppRoot";
import { idlePageContext } from "./pageContextTestSupport";
import { pageTable } from "./pages";

// A firm after ten years holds tens of thousands of records. Every page must
// draw only what fits its window: a list that draws each record takes a
// minute to open and gigabytes of memory in the web view. jsdom lays nothing
// out, so the scroll boxes are given the height the stylesheet allows them:
// a window's worth where the real stylesheet bounds the box, all of its rows
// where nothing does.

const RECORDS = 10_000;
// A window's worth of rows in each list with the table's overscan, a few
// small lists beside it (settings, totals), and the headings.
const MOST_ROWS = 120;
const WINDOW_HEIGHT = 760;

const STYLESHEET = fs.readFileSync(path.resolve(__dirname, "../styles/app.css"), "utf8");

function isBounded(box: Element): boolean {
  for (let element: Element | null = box; element; element = element.parentElement) {
    const style = getComputedStyle(element);
    if ((style.maxHeight && style.maxHeight !== "none") || (element !== box && /px|vh/.test(style.height))) return true;
  }
  return false;
}

function layOutListBoxes(): void {
  const measured = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!.get!;
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
    if (!this.classList.contains("list-table-scroll")) return measured.call(this);
    if (isBounded(this)) return WINDOW_HEIGHT;
    const rows = Number(this.querySelector("table")?.getAttribute("aria-rowcount") ?? 1);
    return rows * LIST_ROW_HEIGHT;
  });
}

// Ten thousand records in each table a list page shows, written straight into
// the file: the pages read them as they would read a firm's own.
function seedDecade(file: string): void {
  const db = new Database(file);
  const stamp = "2026-03-05T10:00:00.000Z";
  const seq = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${RECORDS})`;
  db.exec("BEGIN");
  db.exec(`${seq} INSERT INTO customers (id, customer_number, customer_type, last_name, city, created_at, updated_at)
    SELECT 'c' || i, 10000 + i, 'private', 'Kunde ' || i, 'Lübeck', '${stamp}', '${stamp}' FROM n`);
  db.exec(`INSERT INTO employees (id, employee_number, first_name, last_name, created_at, updated_at)
    VALUES ('e1', 1, 'Petra', 'Pinsel', '${stamp}', '${stamp}')`);
  for (const [table, column] of [
    ["quotes", "quote_number"],
    ["invoices", "invoice_number"],
    ["projects", "project_number"],
  ]) {
    db.exec(`${seq} INSERT INTO ${table} (id, ${column}, customer_id, title, created_at, updated_at)
      SELECT '${table}-' || i, 20000 + i, 'c' || i, 'Wohnung streichen ' || i, '${stamp}', '${stamp}' FROM n`);
  }
  db.exec(`${seq} INSERT INTO time_entries (id, employee_id, project_id, work_date, created_at, updated_at)
    SELECT 't' || i, 'e1', 'projects-' || i, '2026-03-05', '${stamp}', '${stamp}' FROM n`);
  db.exec(`${seq} INSERT INTO materials (id, article_number, name, created_at, updated_at)
    SELECT 'm' || i, 500000 + i, 'Dispersionsfarbe ' || i, '${stamp}', '${stamp}' FROM n`);
  db.exec("COMMIT");
  db.close();
}

let t: TestDatabase;
let customers: Customer[];

beforeAll(async () => {
  t = await openTestDatabase({ migrate: true });
  seedDecade(t.databasePath);
  customers = await listCustomers();
  const style = document.createElement("style");
  style.textContent = STYLESHEET;
  document.head.append(style);
  sessionStorage.setItem(
    "kovarin-user",
    JSON.stringify({ id: "u1", username: "admin", displayName: "Admin", role: "admin", sessionId: "s1" }),
  );
}, 60_000);

afterAll(() => {
  t.dispose();
  sessionStorage.clear();
});

function context(): PageContext {
  return idlePageContext({ customers });
}

describe("every page with ten thousand records of each kind", () => {
  it.each(pageTable.map((entry) => [entry.id, entry] as const))(
    "%s draws no more rows than fit its window",
    async (_id, entry) => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      layOutListBoxes();
      const view = await render(<div>{entry.render(context())}</div>);
      try {
        // The page has its data once it asks for nothing more and its row
        // count stays put.
        let rows = -1;
        let calls = -1;
        for (let settled = 0; settled < 3; ) {
          await act(async () => {
            await new Promise((resolve) => setTimeout(resolve, 100));
          });
          const now = view.container.querySelectorAll("tr").length;
          settled = now === rows && t.calls.length === calls ? settled + 1 : 0;
          rows = now;
          calls = t.calls.length;
        }
        expect(rows).toBeLessThanOrEqual(MOST_ROWS);
      } finally {
        view.unmount();
        vi.restoreAllMocks();
      }
    },
    30_000,
  );
});
