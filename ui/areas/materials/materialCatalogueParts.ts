import { getDb } from "../../db/database";
import { taskBudget } from "../../lib/nextTask";

// Every article of a catalogue of 100,000 read column by column, in parts,
// without holding the window.

// How long the reading of the packed columns may hold the window before it
// gets its turn.
export const CATALOGUE_STEP_MS = 30;

// The materials columns declared TEXT in every schema a file may have: they
// hold no reals, so SQLite's JSON writes them exactly as they are.
const TEXT_COLUMNS = new Set(["id", "name", "description", "unit", "supplier"]);

// A column of every article as one JSON array, built by SQLite: texts and
// integers as JSON writes them; a real with 17 significant digits, because
// SQLite's JSON writes 15 and would round prices and quantities that the
// bridge hands over exactly (a value beyond the doubles, which JSON cannot
// hold, reads as null, as it does through the bridge).
function packedColumn(column: string): string {
  if (TEXT_COLUMNS.has(column)) return `json_group_array(${column})`;
  return `json_group_array(CASE WHEN typeof(${column}) <> 'real' THEN ${column}
                                WHEN abs(${column}) <= 1.7976931348623157e308 THEN json(printf('%!.17g', ${column}))
                                ELSE NULL END)`;
}

// SQLite's order of article numbers: integers (from files older than the
// text column) before texts, texts by their UTF-8 bytes, which is the order of
// code points; JavaScript compares UTF-16 units, which differ from it only
// where a surrogate meets a unit from U+E000 on.
export function compareStoredArticleNumbers(a: unknown, b: unknown): number {
  if (typeof a === "number" || typeof b === "number") {
    if (typeof a === "number" && typeof b === "number") return a - b;
    return typeof a === "number" ? -1 : 1;
  }
  const [x, y] = [String(a ?? ""), String(b ?? "")];
  const length = Math.min(x.length, y.length);
  for (let index = 0; index < length; index++) {
    const [p, q] = [x.charCodeAt(index), y.charCodeAt(index)];
    if (p === q) continue;
    const codePointOrder = (unit: number) => (unit >= 0xe000 ? unit - 0x800 : unit >= 0xd800 ? unit + 0x2000 : unit);
    return codePointOrder(p) - codePointOrder(q);
  }
  return x.length - y.length;
}

// Articles per answer of everyArticle: small enough that parsing one column
// of it holds the window only briefly, large enough that the catalogue takes
// a handful of answers.
export const CATALOGUE_PART_SIZE = 20_000;

// Every article's given columns, in the order of listMaterials. The article
// numbers that end each CATALOGUE_PART_SIZE articles are read first (SQLite
// finds each by skipping along the index of the numbers); each answer is then
// one row holding each column of the articles up to the next such number as
// one JSON array built by SQLite, instead of an object with every column name
// per article. Two parts are asked for at a time, so the host builds the next
// while the page parses one; each array is parsed, and the records made, in
// stretches that give the window its turn. The parts split the article
// numbers, not the rows: an article stored meanwhile lands in one part, and
// none is read twice. SQLite hands the aggregates the rows in the subquery's
// order without promising to: a part found out of order is put back in it.
export async function everyArticle<Row extends { article_number: string | number }, T>(
  columns: readonly (keyof Row & string)[],
  map: (row: Row) => T,
): Promise<T[]> {
  const db = await getDb();
  const [counted] = await db.select<{ catalogue: number }>("SELECT count(*) AS catalogue FROM materials");
  const cuts = Math.max(0, Math.floor(((counted?.catalogue ?? 0) - 1) / CATALOGUE_PART_SIZE));
  let ends: unknown[] = [];
  if (cuts > 0) {
    const cut = (part: number) =>
      `SELECT * FROM (SELECT article_number FROM materials ORDER BY article_number LIMIT 1 OFFSET ${part * CATALOGUE_PART_SIZE - 1})`;
    const [bounds] = await db.select<{ ends: string | null }>(
      `SELECT ${packedColumn("article_number")} AS ends FROM (${Array.from({ length: cuts }, (_, index) => cut(index + 1)).join(" UNION ALL ")})`,
    );
    ends = (JSON.parse(bounds?.ends ?? "[]") as unknown[]).sort(compareStoredArticleNumbers);
  }
  const parts = ends.length + 1;
  const ask = (part: number) => {
    const values: unknown[] = [];
    const where: string[] = [];
    if (part > 0) where.push(`article_number > $${values.push(ends[part - 1])}`);
    if (part < ends.length) where.push(`article_number <= $${values.push(ends[part])}`);
    const answer = db.select<Record<string, string | null>>(
      `SELECT ${columns.map((column) => `${packedColumn(column)} AS ${column}`).join(", ")}
         FROM (SELECT ${columns.join(", ")} FROM materials ${where.length > 0 ? `WHERE ${where.join(" AND ")}` : ""}
                ORDER BY article_number ASC)`,
      values,
    );
    // Awaited in turn below; a failure while a part before it is still being
    // read must not count as unhandled meanwhile.
    answer.catch(() => {});
    return answer;
  };
  const budget = taskBudget(CATALOGUE_STEP_MS);
  const articles: T[] = [];
  const answers = [ask(0), ...(parts > 1 ? [ask(1)] : [])];
  for (let part = 0; part < parts; part++) {
    const [answer] = await answers[part];
    if (part + 2 < parts) answers.push(ask(part + 2));
    const values: unknown[][] = [];
    for (const column of columns) {
      if (budget.due()) await budget.turn();
      values.push(JSON.parse(answer?.[column] ?? "[]") as unknown[]);
    }
    const numbers = values[columns.indexOf("article_number")] ?? [];
    let order: number[] | null = null;
    for (let index = 1; index < numbers.length; index++) {
      if (compareStoredArticleNumbers(numbers[index - 1], numbers[index]) > 0) {
        order = numbers.map((_, position) => position).sort((a, b) => compareStoredArticleNumbers(numbers[a], numbers[b]));
        break;
      }
    }
    for (let index = 0; index < numbers.length; index++) {
      if (index % 1000 === 0 && budget.due()) await budget.turn();
      const position = order ? order[index] : index;
      const row = {} as Record<string, unknown>;
      for (let column = 0; column < columns.length; column++) row[columns[column]] = values[column][position];
      articles.push(map(row as Row));
    }
  }
  return articles;
}
