import { getDb } from "../../db/database";
import { everyArticle } from "./materialCatalogueParts";
import { DEFAULT_MATERIAL_UNIT, type Material } from "./materialRecord";

// The material pickers' reads: every article, or a few, with only the fields
// a choice shows and searches.

// An article as the material pickers show, search and choose it (receipts,
// usages, the services' material lines, the projects page).
export type PickerMaterial = Pick<
  Material,
  "id" | "articleNumber" | "name" | "description" | "unit" | "supplier" | "stockQuantity" | "salePrice" | "calculatedSalePrice" | "active"
>;

// The fields a choice may read besides those every choice gets, each with its
// column and how a stored value reads.
const PICKER_FIELDS = {
  name: ["name", (value: unknown) => String(value ?? "")],
  description: ["description", (value: unknown) => String(value ?? "")],
  unit: ["unit", (value: unknown) => (value ?? DEFAULT_MATERIAL_UNIT) as string],
  supplier: ["supplier", (value: unknown) => String(value ?? "")],
  stockQuantity: ["stock_quantity", (value: unknown) => (value ?? 0) as number],
  salePrice: ["sale_price", (value: unknown) => (value ?? 0) as number],
  calculatedSalePrice: ["calculated_sale_price", (value: unknown) => (value ?? 0) as number],
} as const satisfies Record<Exclude<keyof PickerMaterial, "id" | "articleNumber" | "active">, readonly [string, (value: unknown) => unknown]>;

export type PickerField = keyof typeof PICKER_FIELDS;

// An article with the fields one choice asks for; every choice gets the id,
// the article number (its order) and the active mark (what it offers).
export type PickedMaterial<K extends PickerField> = Pick<PickerMaterial, "id" | "articleNumber" | "active" | K>;

// What the booking dialogs' material choice shows and its search looks in.
export const STOCK_CHOICE_FIELDS = ["name", "description", "supplier", "unit", "stockQuantity"] as const;
export type StockChoiceMaterial = PickedMaterial<(typeof STOCK_CHOICE_FIELDS)[number]>;

// Every article with only the given fields: a page's choices read what they
// show and search, not the whole picker record, from 100,000 articles.
export function listPickerMaterials<K extends PickerField>(fields: readonly K[]): Promise<PickedMaterial<K>[]> {
  const picked = pickedArticles(fields);
  return everyArticle(picked.columns, picked.read);
}

// The given articles with only the given fields, in the catalogue's order;
// ids not stored are left out.
export async function listPickedMaterialsWithIds<K extends PickerField>(ids: readonly string[], fields: readonly K[]): Promise<PickedMaterial<K>[]> {
  if (ids.length === 0) return [];
  const { columns, read } = pickedArticles(fields);
  const db = await getDb();
  const rows = await db.select<PickedRow>(
    `SELECT ${columns.join(", ")} FROM materials WHERE id IN (SELECT value FROM json_each($1)) ORDER BY article_number ASC`,
    [JSON.stringify([...new Set(ids)])],
  );
  return rows.map(read);
}

export type PickedRow = { article_number: string | number } & Record<string, unknown>;

// The columns an article with the given fields is read from, and how a row
// of them becomes the article.
export function pickedArticles<K extends PickerField>(fields: readonly K[]) {
  const wanted = [...new Set(fields)];
  return {
    columns: ["id", "article_number", "active", ...wanted.map((field) => PICKER_FIELDS[field][0])],
    read: (row: PickedRow): PickedMaterial<K> => {
      const material: Record<string, unknown> = {
        id: row.id,
        articleNumber: String(row.article_number),
        active: Number(row.active ?? 1) !== 0,
      };
      for (const field of wanted) {
        const [column, read] = PICKER_FIELDS[field];
        material[field] = read(row[column]);
      }
      return material as PickedMaterial<K>;
    },
  };
}
