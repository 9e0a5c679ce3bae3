import { getDb } from "../../db/database";
import { LONGEST_PATTERN_NEEDLE, matchesSearchText, searchNeedle, searchPatterns } from "../../lib/searchPattern";
import { DEFAULT_MATERIAL_UNIT } from "./materialRecord";
import { pickedArticles, type PickedMaterial, type PickedRow, type PickerField } from "./pickerMaterials";
import { compareStoredArticleNumbers } from "./materialCatalogueParts";

// The quote editor's material choices search the active articles in SQLite:
// reading 100,000 of them into the page took over a second each time a
// dialog opened. What a search finds, and in which order, is what the
// pickers' rule finds in the whole catalogue read in the order of its
// article numbers.

// The fields a search may look in, as the page reads each.
export type SearchedField = "articleNumber" | "name" | "description" | "unit" | "supplier";
const SEARCHED_SQL: Record<SearchedField, string> = {
  articleNumber: "ifnull(article_number, '')",
  name: "ifnull(name, '')",
  description: "ifnull(description, '')",
  unit: `ifnull(unit, '${DEFAULT_MATERIAL_UNIT}')`,
  supplier: "ifnull(supplier, '')",
};

const ACTIVE = "coalesce(active, 1) <> 0";

// LIKE, GLOB and length() read a text only up to a NUL; instr() and the
// rule read it whole. A needle holding a NUL can only be in a text holding
// one, and no pattern can carry it.
const holdsNul = (hay: string) => `instr(${hay}, char(0)) > 0`;
// A lone surrogate half cannot cross the bridge to SQLite at all; in a text
// it can only be half of a character beyond the Basic Multilingual Plane.
const BEYOND_BMP = "*[\u{10000}-\u{10ffff}]*";
const CARRIED_BY_NO_PATTERN = /\0|\p{Cs}/u;

export interface ArticleSearch<K extends PickerField> {
  search: string;
  // In the order the rule joins them.
  looksIn: readonly ("articleNumber" | Extract<K, SearchedField>)[];
  fields: readonly K[];
  // The first this many hits, in the catalogue's order.
  limit: number;
  // Whether the hits are counted too.
  count: boolean;
}

export interface ArticleHits<K extends PickerField> {
  hits: PickedMaterial<K>[];
  total: number | null;
}

interface Found<K extends PickerField> {
  number: string | number;
  material: PickedMaterial<K>;
}

const inOrder = <K extends PickerField>(a: Found<K>, b: Found<K>) => compareStoredArticleNumbers(a.number, b.number);

// Each part of the question is its own statement: a query holds one value
// list, numbered from $1 in the order the parts ask for them.
function bound(values: unknown[]) {
  return (value: unknown) => `$${values.push(value)}`;
}

export async function searchActiveArticles<K extends PickerField>(request: ArticleSearch<K>): Promise<ArticleHits<K>> {
  const db = await getDb();
  const needle = searchNeedle(request.search);
  const { columns, read } = pickedArticles(request.fields);
  const found = (row: PickedRow): Found<K> => ({ number: row.article_number, material: read(row) });
  const selected = columns.join(", ");
  const searched = request.looksIn.map((field) => SEARCHED_SQL[field]);
  const hay = searched.join(" || ' ' || ");
  const byRule = (material: PickedMaterial<K>) => matchesSearchText(needle, request.looksIn.map((field) => (material as Record<string, unknown>)[field]));
  // Texts fetched because they may hold the needle, judged by the rule.
  const judged = (rows: PickedRow[]): ArticleHits<K> => {
    const hits = rows.map(found).filter((entry) => byRule(entry.material)).sort(inOrder);
    return { hits: hits.slice(0, request.limit).map((entry) => entry.material), total: request.count ? hits.length : null };
  };
  const counted = async (where: string, values: unknown[]) => {
    const [row] = await db.select<{ n: number }>(`SELECT count(*) AS n FROM materials WHERE ${where}`, values);
    return Number(row?.n ?? 0);
  };

  if (needle === "") {
    const values: unknown[] = [];
    const [rows, total] = await Promise.all([
      db.select<PickedRow>(`SELECT ${selected} FROM materials WHERE ${ACTIVE} ORDER BY article_number ASC LIMIT ${bound(values)(request.limit)}`, values),
      request.count ? counted(ACTIVE, []) : null,
    ]);
    return { hits: rows.map(read), total };
  }

  if (CARRIED_BY_NO_PATTERN.test(needle)) {
    const [where, values] = needle.includes("\0") ? [holdsNul(hay), []] : [`(${holdsNul(hay)} OR ${hay} GLOB $1)`, [BEYOND_BMP]];
    return judged(await db.select<PickedRow>(`SELECT ${selected} FROM materials WHERE ${ACTIVE} AND ${where}`, values));
  }

  if ([...needle].length > LONGEST_PATTERN_NEEDLE) {
    // No character lowers to more than a few, so only a text at least a
    // third as long can hold the needle.
    const rows = await db.select<PickedRow>(
      `SELECT ${selected} FROM materials WHERE ${ACTIVE} AND (length(${hay}) * 3 >= $1 OR ${holdsNul(hay)})`,
      [[...needle].length],
    );
    return judged(rows);
  }

  const patterns = await searchPatterns(needle);
  const even = (values: unknown[]) => {
    const bind = bound(values);
    return `${hay} LIKE ${bind(patterns.like)} ESCAPE '\\'` + (patterns.glob === null ? "" : ` AND ${hay} GLOB ${bind(patterns.glob)}`);
  };

  // The texts holding an uneven character, among those that may hold the
  // needle at all, and those holding a NUL: judged by the rule; whether the
  // even patterns took them too says what to take off those patterns'
  // answers.
  const unevenValues: unknown[] = [];
  const unevenBind = bound(unevenValues);
  const evenTest = patterns.noEvenMatch ? "0" : even(unevenValues);
  const holdsUneven = searched.flatMap((field) => patterns.uneven.map((character) => `instr(${field}, ${unevenBind(character)}) > 0`)).join(" OR ");
  const unevenRows = await db.select<PickedRow & { even_match: number }>(
    `SELECT ${selected}, (${evenTest}) AS even_match FROM materials
      WHERE ${ACTIVE} AND ((${hay} LIKE ${unevenBind(patterns.wide)} ESCAPE '\\' AND (${holdsUneven})) OR ${holdsNul(hay)})`,
    unevenValues,
  );
  if (patterns.noEvenMatch) return judged(unevenRows);
  const unevenIds = new Set(unevenRows.map((row) => row.id));
  const takenByEven = unevenRows.filter((row) => Number(row.even_match) === 1).length;
  const unevenHits = unevenRows.map(found).filter((entry) => byRule(entry.material));

  const listValues: unknown[] = [];
  const listWhere = even(listValues);
  const countValues: unknown[] = [];
  const countWhere = even(countValues);
  const [rows, evenTotal] = await Promise.all([
    db.select<PickedRow>(
      `SELECT ${selected} FROM materials WHERE ${ACTIVE} AND ${listWhere} ORDER BY article_number ASC LIMIT ${bound(listValues)(request.limit + takenByEven)}`,
      listValues,
    ),
    request.count ? counted(`${ACTIVE} AND ${countWhere}`, countValues) : null,
  ]);
  const hits = [...rows.filter((row) => !unevenIds.has(row.id)).map(found), ...unevenHits].sort(inOrder);
  return {
    hits: hits.slice(0, request.limit).map((entry) => entry.material),
    total: evenTotal === null ? null : evenTotal - takenByEven + unevenHits.length,
  };
}
