import { getDb } from "../../db/database";
import { nowIso } from "../../lib/format";
import { DEFAULT_MATERIAL_UNIT, type Material } from "./materialRecord";

// A new article: the next article number, what it is worked out from, and
// the blank record the article dialog opens with.

const FIRST_ARTICLE_NUMBER_BEFORE = 999n;
const DIGITS_ONLY = /^\d+$/;

// Digit-only numbers are read as BigInt: catalogue articles carry the
// supplier's long numbers, and above 2^53 a Number loses the "+1", which
// would hand out a number already in the list. Other texts that read as a
// finite number still count; texts that do not never influence the answer.
export function nextArticleNumber(materials: readonly Pick<Material, "articleNumber">[]): string {
  let highest: bigint | number = FIRST_ARTICLE_NUMBER_BEFORE;
  for (const material of materials) {
    const text = String(material.articleNumber ?? "").trim();
    const value: bigint | number = text === "" ? 0 : DIGITS_ONLY.test(text) ? BigInt(text) : Number(text);
    if (typeof value === "number" && !Number.isFinite(value)) continue;
    if (value > highest) highest = value;
  }
  if (typeof highest === "bigint") return (highest + 1n).toString();
  // A whole number beyond 2^53 written as "1e20" gets its exact successor too.
  return Number.isInteger(highest) ? (BigInt(highest) + 1n).toString() : String(highest + 1);
}

// The numbers nextArticleNumber looks at: all of them, one narrow column.
export async function listArticleNumbers(): Promise<Pick<Material, "articleNumber">[]> {
  const db = await getDb();
  const rows = await db.select<{ article_number: string | number }>("SELECT article_number FROM materials");
  return rows.map((row) => ({ articleNumber: String(row.article_number) }));
}

export function newMaterial(materials: readonly Pick<Material, "articleNumber">[]): Material {
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    articleNumber: nextArticleNumber(materials),
    name: "",
    description: "",
    unit: DEFAULT_MATERIAL_UNIT,
    purchasePrice: 0,
    freightPercent: 0,
    calculationPurchasePrice: 0,
    materialMarkupPercent: 0,
    calculatedSalePrice: 0,
    salePrice: 0,
    stockQuantity: 0,
    minimumStock: 0,
    isStockItem: false,
    supplier: "",
    active: true,
    createdAt: stamp,
    updatedAt: stamp,
  };
}
