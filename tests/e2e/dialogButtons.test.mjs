import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { navigate, PAGE_FORM_HELPERS, reachDashboard, startSetUpApp } from "./appFlows.mjs";
import { resizeWindow } from "./windowSize.mjs";

// The tallest dialogs at the window's minimum size, 1,000 × 700: however much
// they hold, their buttons stay inside the window and take the click, while
// the content above them scrolls.

const HELPERS = `
${PAGE_FORM_HELPERS}
  const dialog = (selector) => document.querySelector(selector);
  const editor = () => document.querySelector(".quote-editor");
  // Where the button is and whether a click at its centre reaches it (and not
  // the content scrolling under it).
  function reach(root, text) {
    const target = button(root, text);
    const box = target.getBoundingClientRect();
    const inside = box.top >= 0 && box.left >= 0 && box.bottom <= window.innerHeight && box.right <= window.innerWidth;
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return { inside, takesClick: !!hit && target.contains(hit) };
  }
`;

const STAMP = "2026-03-02T08:15:00.000Z";

const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
const until = (session, body) => session.waitFor(`${HELPERS} try { ${body} } catch { return false; }`);

function isoDaysAgo(days) {
  const date = new Date();
  date.setUTCDate(date.getUTCDate() - days);
  return date.toISOString().slice(0, 10);
}

// An overdue invoice with a few payments and dunning entries, so that the
// open-item dialog shows all of its sections with content.
function seedRows() {
  const rows = [
    {
      query: "INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) VALUES ('c-1', 20001, 'company', 'Wohnbau Nord GmbH', $1, $1)",
      values: [STAMP],
    },
    {
      query: "INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, invoice_date, due_date, created_at, updated_at) VALUES ('i-1', 1000, 'c-1', 'sent', 19, $1, $1, $2, $2)",
      values: [isoDaysAgo(40), STAMP],
    },
    {
      query: "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ('i-1-1', 'i-1', 1, 1, 1000, $1, $1)",
      values: [STAMP],
    },
  ];
  return rows;
}

// [what, how it is opened, the dialog's selector, the buttons that must be reachable]
const DIALOGS = [
  [
    "customer file",
    async (session) => {
      await navigate(session, "Kunden");
      await press(session, "document", "Neuer Kunde");
    },
    ".customer-file",
    ["Speichern"],
  ],
  [
    "customer list printout",
    async (session) => {
      await navigate(session, "Kunden");
      await press(session, "document", "Liste drucken");
    },
    ".modal",
    ["Drucken", "Als PDF speichern"],
  ],
  [
    "open item with dunning and payment",
    async (session) => {
      await navigate(session, "Offene Posten");
      await until(session, "button(document, '1000').click(); return true;");
    },
    ".receivables-modal",
    ["Mahnung protokollieren", "Zahlung buchen", "Schließen"],
  ],
  [
    "incoming invoice",
    async (session) => {
      await navigate(session, "Rechnungseingang");
      await press(session, "document", "Eingangsrechnung");
    },
    ".modal",
    ["Speichern"],
  ],
  [
    "outgoing payment of an incoming invoice",
    async (session) => {
      // The incoming-invoice page has made its table by now.
      await session.runSql([
        {
          query:
            "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ('in-1', 'ER-31', 'Farbenhandel Süd GmbH', '2026-03-01', 250, 19, 297.5, 'open', $1, $1)",
          values: [STAMP],
        },
      ]);
      await navigate(session, "Offene Posten");
      await until(session, `document.querySelector(".payable-open").click(); return true;`);
    },
    ".payable-modal",
    ["Ausgang verbuchen"],
  ],
  [
    "project editor",
    async (session) => {
      await navigate(session, "Projekte");
      await press(session, "document", "Neues Projekt");
    },
    ".project-editor",
    ["Projekt speichern"],
  ],
  [
    "material",
    async (session) => {
      await navigate(session, "Material");
      await press(session, "document", "Material anlegen");
    },
    ".modal",
    ["Material speichern"],
  ],
  [
    "measurement of a position with twelve rows",
    async (session) => {
      await navigate(session, "Angebote");
      await press(session, "document", "Neues Angebot");
      await until(session, "return !!editor();");
      await press(session, "editor()", "Position");
      await until(session, `return editor().querySelectorAll(".item-row").length === 1;`);
      await press(session, "editor()", "Aufmaß / Massenberechnung");
      await until(session, `return !!dialog(".measurement-modal") && !button(dialog(".measurement-modal"), "Aufmaßzeile").disabled;`);
      for (let row = 0; row < 12; row++) await press(session, `dialog(".measurement-modal")`, "Aufmaßzeile");
    },
    ".measurement-modal",
    ["Aufmaß übernehmen"],
  ],
  [
    "new service from the quote editor",
    async (session) => {
      await press(session, "editor()", "Leistung suchen");
      await until(session, `return !!dialog(".service-picker");`);
      await press(session, `dialog(".service-picker")`, "Neue Leistung");
    },
    ".service-calculation-modal",
    ["Leistung speichern"],
  ],
];

describe("dialog buttons at 1,000 × 700", () => {
  let app;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ session } = app);
    await session.runSql(seedRows());
    // The root reads the customers at start: a reload shows the seeded one.
    await session.execute(`location.reload(); return true;`);
    await reachDashboard(session);
    await resizeWindow(session, { width: 1000, height: 700 });
  });

  after(() => app?.close());

  it("keeps every save and close button of the tallest dialogs in the window and clickable", async () => {
    const unreachable = [];
    for (const [what, open, selector, buttons] of DIALOGS) {
      await open(session);
      await until(session, `return !!dialog(${JSON.stringify(selector)});`);
      await session.screenshot(`dialog-buttons-${what.replace(/\W+/g, "-")}`);
      for (const text of buttons) {
        const reached = await run(session, `return reach(dialog(arguments[0]), arguments[1]);`, [selector, text]);
        if (!reached.inside || !reached.takesClick) unreachable.push({ what, text, ...reached });
      }
      // Closed from the top down through their header buttons, so the next
      // case starts from the page.
      await run(session, `window.confirm = () => true;
        for (const modal of [...document.querySelectorAll(".modal")].reverse()) modal.querySelector(".modal-header button")?.click();
        return true;`);
      await until(session, `return !document.querySelector(".modal");`);
    }
    assert.deepEqual(unreachable, []);
  });
});
