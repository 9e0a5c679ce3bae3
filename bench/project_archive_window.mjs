// The restore of a project archive just under the size bound, in the real
// program: a file of about 95 MB (one project with invoices of 100 items of 3
// measurement rows each, as the program writes them) chosen on the page
// "Projekte", while a timer due every 5 ms records its worst lateness (how
// long the window did not answer). Against it, in the same page, the one step
// no restore can split: JSON.parse of the same text. Prints the times, the
// file's size and the ratio of the worst lateness to that parse; asserts
// nothing. Run under a display:
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/project_archive_window.mjs   (MEGABYTES=95)
//
// One round: a second restore would show the same message, which the page
// does not draw anew.
import fs from "node:fs";
import path from "node:path";
import { completeSetup, navigate } from "../tests/e2e/appFlows.mjs";
import { makeProfile, startApp } from "../tests/e2e/webdriver.mjs";
import { startTimedAction } from "./projectsPageTimer.mjs";

const MEGABYTES = Number(process.env.MEGABYTES ?? 95);
const STAMP = "2026-03-02T08:15:00.000Z";
const ITEMS = 100;

function item(invoice, position) {
  const id = `${invoice}-it${position}`;
  return {
    id, invoiceId: invoice, position, itemType: "position", description: "Wände streichen, zweimal, mit Dispersionsfarbe",
    quantity: 10.625, unit: "m²", unitPrice: 12.5, serviceId: null, serviceSnapshot: null,
    materialSnapshot: {
      materialId: "m1", articleNumber: "2002", name: "Tiefgrund", description: "", unit: "l", purchasePrice: 3.2, freightPercent: 5,
      calculationPurchasePrice: 3.36, materialMarkupPercent: 20, calculatedSalePrice: 4.03, salePrice: 4,
    },
    createdAt: STAMP, updatedAt: STAMP,
    measurements: [1, 2, 3].map((row) => ({
      id: `${id}-m${row}`, invoiceItemId: id, sortOrder: row, label: "Wand", calculationType: "area", formula: "",
      length: 4.25, width: 2.5, height: 0, factor: 1, sign: 1, result: 10.625, createdAt: STAMP, updatedAt: STAMP,
    })),
  };
}

function invoice(n) {
  const id = `i${n}`;
  return {
    id, invoiceNumber: 1000 + n, customerId: "c1", projectId: "p1", invoiceType: "final", status: "sent",
    title: `Rechnung ${n}`, description: "", headerText: "", closingText: "", invoiceDate: "2026-02-01", dueDate: "2026-02-15",
    paymentTerms: "14 Tage netto", vatRate: 19, createdAt: STAMP, updatedAt: STAMP,
    items: Array.from({ length: ITEMS }, (_, k) => item(id, k + 1)), audit: [], relations: [], payments: [], dunningEntries: [],
  };
}

// The archive as the program writes it (indented by two), grown by invoices
// to at most the given size.
function archiveText() {
  const project = {
    id: "p1", projectNumber: 1001, customerId: "c1", quoteId: null, siteAddressId: null, status: "active",
    title: "Großprojekt", description: "", startDate: "2026-01-01", endDate: "2026-12-31", completedAt: null,
    createdAt: STAMP, updatedAt: STAMP, customerName: "Haus AG", quoteNumber: null,
  };
  const target = MEGABYTES * 1024 * 1024;
  const text = (count) =>
    JSON.stringify(
      {
        format: "Lasuro-Ruvuva-Project-Archive", formatVersion: 1, createdAt: STAMP, project, customer: null, siteAddress: null,
        tasks: [], assignments: [], timeEntries: [], materialUsages: [], quote: null,
        invoices: Array.from({ length: count }, (_, n) => invoice(n)), documents: [],
        referencedMasterData: { employees: [], materials: [], services: [] },
      },
      null,
      2,
    );
  let count = Math.floor(target / Buffer.byteLength(JSON.stringify(invoice(0), null, 2)));
  for (;;) {
    const written = text(count);
    const size = Buffer.byteLength(written);
    if (size <= target) return written;
    count = Math.floor((count * target) / size) - 1;
  }
}

const profile = makeProfile();
const session = await startApp(profile);
try {
  await completeSetup(session);
  await session.runSql([
    { query: "INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) VALUES ('c1', 10001, 'business', 'Haus AG', $1, $1)", values: [STAMP] },
  ]);
  await navigate(session, "Projekte");
  await session.setScriptTimeout(120000);
  const file = path.join(profile.home, "gross.lasuro-project.json");
  fs.writeFileSync(file, archiveText());
  const bytes = fs.statSync(file).size;
  fs.writeFileSync(profile.dialogScript, `${JSON.stringify(file)}\n`);
  await startTimedAction(
    session,
    `[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Projektarchiv wiederherstellen")).click();`,
  );
  // Asked once a second: a long script would keep the driver waiting.
  let result = null;
  while (!result) {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    result = await session.execute(
      `const bench = window.__archiveBench;
       const text = document.querySelector(".projects-page .error-box")?.textContent ?? "";
       if (text === bench.before || !text.startsWith("Dokument-Restore")) return null;
       clearInterval(bench.timer);
       return [performance.now() - bench.started, bench.late, text];`,
    );
  }
  const [restoreMs, late, message] = result;
  if (!message.startsWith("Dokument-Restore erfolgreich")) throw new Error(message);
  // The baseline in the same page: the text of the same size parsed at once.
  const parse = await session.executeAsync(
    `const text = arguments[0]; const started = performance.now(); JSON.parse(text); return performance.now() - started;`,
    [fs.readFileSync(file, "utf8")],
  );
  console.log(`${(bytes / 1024 / 1024).toFixed(1)} MB archive, one restore`);
  console.log(`restore: ${restoreMs.toFixed(0)} ms, worst window lateness: ${late.toFixed(0)} ms, JSON.parse in the page: ${parse.toFixed(0)} ms`);
  console.log(`ratio worst lateness / JSON.parse: ${(late / parse).toFixed(2)}`);
} finally {
  await session.close();
  await profile.remove();
}
