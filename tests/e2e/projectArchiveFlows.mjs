// A project as a firm fills it when it bills a large tender in progress
// invoices: every invoice repeats the tender's positions, each with the
// tender's long text. Built with SQL in the program's own database, for the
// archive's end-to-end test and its window benchmark.

const STAMP = "2026-03-02T08:15:00.000Z";

export const TENDER_PROJECT = "p-tender";
export const TENDER_POSITIONS = 400;
export const LONG_TEXT_CHARS = 4500;

// One customer, the project and `invoices` sent invoices of the project with
// 400 positions each; a position's text is 4,500 characters of German prose.
export async function seedTenderProject(session, invoices) {
  await session.runSql([
    { query: "INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, created_at, updated_at) VALUES ('c-tender', 10001, 'business', 'Wohnbau Süd eG', '', '', $1, $1)", values: [STAMP] },
    { query: "INSERT INTO projects (id, project_number, customer_id, status, title, created_at, updated_at) VALUES ($1, 1000, 'c-tender', 'active', 'Sanierung Wohnanlage', $2, $2)", values: [TENDER_PROJECT, STAMP] },
  ]);
  await addTenderInvoices(session, 0, invoices);
}

// `count` more invoices of the tender, numbered on from the `from`th.
export async function addTenderInvoices(session, from, count) {
  await session.runSql([
    {
      query: `WITH RECURSIVE n(k) AS (SELECT $4 UNION ALL SELECT k + 1 FROM n WHERE k < $4 + $1 - 1)
              INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at)
              SELECT 'i-' || k, 1000 + k, 'c-tender', $2, 'sent', 'Abschlagsrechnung ' || (k + 1), '2026-03-02', '2026-03-16', 19, $3, $3 FROM n`,
      values: [count, TENDER_PROJECT, STAMP, from],
    },
    {
      query: `WITH RECURSIVE n(k) AS (SELECT $5 * $2 UNION ALL SELECT k + 1 FROM n WHERE k < ($5 + $1) * $2 - 1)
              INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
              SELECT 'it-' || k, 'i-' || (k / $2), k % $2 + 1,
                     substr('Pos. ' || (k % $2 + 1) || ': ' || replace(hex(zeroblob(120)), '00', 'Untergrund prüfen, Risse füllen, grundieren und zweimal deckend streichen. '), 1, $3),
                     12.5, 'm²', 20, $4, $4 FROM n`,
      values: [count, TENDER_POSITIONS, LONG_TEXT_CHARS, STAMP, from],
    },
  ]);
}

// What the restore must bring back: the project's invoices, positions and
// the characters of their texts.
export async function tenderProjectRows(session) {
  return session.selectSql(
    `SELECT (SELECT count(*) FROM projects WHERE id = $1) AS projects,
            (SELECT count(*) FROM invoices WHERE project_id = $1) AS invoices,
            (SELECT count(*) FROM invoice_items WHERE invoice_id IN (SELECT id FROM invoices WHERE project_id = $1)) AS items,
            (SELECT sum(length(description)) FROM invoice_items WHERE invoice_id IN (SELECT id FROM invoices WHERE project_id = $1)) AS chars`,
    [TENDER_PROJECT],
  );
}

// The project gone, with its invoices and their positions.
export async function removeTenderProject(session) {
  await session.runSql([
    { query: "DELETE FROM invoices WHERE project_id = $1", values: [TENDER_PROJECT] },
    { query: "DELETE FROM projects WHERE id = $1", values: [TENDER_PROJECT] },
  ]);
}
