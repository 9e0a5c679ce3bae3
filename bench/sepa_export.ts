// The collective credit transfer of 2,000 approved proposals as the page
// runs it (session check, payment checks, open amounts, building the file,
// the schema check against the official pain.001.001.03 XSD with its stored
// report, saving and recording the batch with every lock) against xmllint
// alone checking the same file. Rounds alternate the two; prints medians and
// their ratio; no time is asserted.
//
//   cd ui && npx vite-node ../bench/sepa_export.ts      (PROPOSALS=2000, ROUNDS=3)
import Database from "better-sqlite3";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createUserWithPassword, login, logout } from "../ui/areas/users/auth";
import { getDb } from "../ui/db/database";
import { ensureSepaExportTables } from "../ui/db/ensureChain";
import { listIncomingInvoices } from "../ui/areas/accounting/incomingInvoices";
import { saveEInvoiceSettings } from "../ui/areas/invoices/eInvoiceSettings";
import { exportSepaCollectivePayment } from "../ui/areas/sepa/sepaExport";
import { saveSepaProfile } from "../ui/areas/sepa/sepaValidation";
import { openTestDatabase } from "../ui/test/testDatabase";

const PROPOSALS = Number(process.env.PROPOSALS ?? 2000);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const PAIN_XSD = path.resolve(__dirname, "../.cache/camt-xsd/pain.001.001.03.xsd");
const PASSWORD = "Bench-Passwort-123";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!fs.existsSync(PAIN_XSD)) throw new Error(`${PAIN_XSD} fehlt: scripts/setup.sh holt das Schema`);

const exportMs: number[] = [];
const xmllintMs: number[] = [];
for (let round = 0; round < ROUNDS; round += 1) {
  const t = await openTestDatabase({ migrate: true });
  try {
    await createUserWithPassword({ username: "bench", displayName: "Bench", role: "admin", password: PASSWORD });
    await login("bench", PASSWORD);
    await saveEInvoiceSettings({ companyName: "Malerbetrieb Müller & Söhne", iban: "DE02120300000000202051", bic: "BYLADEM1001" });
    await listIncomingInvoices();
    await ensureSepaExportTables(await getDb());
    const profileId = await saveSepaProfile({ name: "Hausbank", schemaVersion: "pain.001.001.03", xsdPath: PAIN_XSD });

    const raw = new Database(t.databasePath);
    const invoice = raw.prepare(
      "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, created_at, updated_at) VALUES (?, ?, ?, '2026-02-01', '2026-03-01', ?, 0, ?, 'x', 'x')",
    );
    const proposal = raw.prepare(
      "INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, iban, bic, purpose, status, created_at) VALUES (?, ?, ?, ?, '2026-03-01', ?, 'DE89370400440532013000', 'COBADEFFXXX', ?, 'approved', 'x')",
    );
    raw.transaction(() => {
      for (let i = 0; i < PROPOSALS; i += 1) {
        const amount = ((i * 7919) % 500000) / 100 + 1;
        const supplier = `Lieferant ${i % 97} & Co`;
        invoice.run(`i${i}`, `ER-${i}`, supplier, amount, amount);
        proposal.run(crypto.randomUUID(), `i${i}`, supplier, `ER-${i}`, amount, `Rechnung ER-${i}`);
      }
    })();
    raw.close();

    const out = path.join(t.root, "sammel.xml");
    t.hook = async (command, args, next) => {
      if (command === "plugin:dialog|save") return out;
      if (command === "plugin:fs|write_text_file") {
        fs.writeFileSync(out, args as Uint8Array);
        return null;
      }
      return next();
    };
    let started = performance.now();
    const outcome = await exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: { id: profileId, xsdPath: PAIN_XSD } });
    exportMs.push(performance.now() - started);
    if (outcome.state !== "saved") throw new Error("Export nicht gespeichert");

    started = performance.now();
    const check = spawnSync("xmllint", ["--noout", "--schema", PAIN_XSD, out], { encoding: "utf8" });
    xmllintMs.push(performance.now() - started);
    if (check.status !== 0) throw new Error(check.stderr);
    await logout();
  } finally {
    t.dispose();
  }
}
console.log(`${PROPOSALS} approved proposals, ${ROUNDS} rounds (medians)`);
console.log(`export (check, build, schema check, save, record): ${median(exportMs).toFixed(0)} ms, xmllint alone: ${median(xmllintMs).toFixed(0)} ms`);
console.log(`ratio export / xmllint alone: ${(median(exportMs) / median(xmllintMs)).toFixed(2)}`);
