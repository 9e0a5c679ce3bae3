import type { Material } from "./materialRecord";

// The prices of an article: the calculation from purchase price, freight and
// markup, and the price at which the program values and sells it.

export interface MaterialCalculatedPrices {
  calculationPurchasePrice: number;
  calculatedSalePrice: number;
}

// Stored unrounded: rounding here would make a mass change of many articles
// drift from what the materials page computes for one.
export function calculateMaterialPrices(
  purchasePrice: number,
  freightPercent: number,
  materialMarkupPercent: number,
): MaterialCalculatedPrices {
  const calculationPurchasePrice = purchasePrice * (1 + freightPercent / 100);
  return {
    calculationPurchasePrice,
    calculatedSalePrice: calculationPurchasePrice * (1 + materialMarkupPercent / 100),
  };
}

// The calculated price where one was worked out, else the plain one; a
// missing or unreadable value counts 0.
function calculatedOrPlain(calculated: unknown, plain: unknown): number {
  const worked = Number(calculated ?? 0);
  if (Number.isFinite(worked) && worked > 0) return worked;
  const fallback = Number(plain ?? 0);
  return Number.isFinite(fallback) ? fallback : 0;
}

// The price at which usages, service lines and snapshots value a material:
// articles imported or entered without a calculation carry only a purchase
// price, and must not count as free.
export function materialCostPrice(
  material: Pick<Partial<Material>, "calculationPurchasePrice" | "purchasePrice"> | null | undefined,
): number {
  return calculatedOrPlain(material?.calculationPurchasePrice, material?.purchasePrice);
}

// The price a material is sold at, by the same rule.
export function materialPrice(material: Pick<Material, "calculatedSalePrice" | "salePrice">): number {
  return calculatedOrPlain(material.calculatedSalePrice, material.salePrice);
}
