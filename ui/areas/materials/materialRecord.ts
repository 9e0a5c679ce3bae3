// A material article as the program holds it, and how a stored row reads.

export interface Material {
  id: string;
  articleNumber: string;
  name: string;
  description: string;
  unit: string;
  purchasePrice: number;
  freightPercent: number;
  calculationPurchasePrice: number;
  materialMarkupPercent: number;
  calculatedSalePrice: number;
  salePrice: number;
  stockQuantity: number;
  minimumStock: number;
  isStockItem: boolean;
  supplier: string;
  active: boolean;
  createdAt: string;
  updatedAt: string;
}

// The fields of a mass change; an absent field keeps the stored value.
export interface MaterialBulkChange {
  unit?: string;
  purchasePrice?: number;
  freightPercent?: number;
  materialMarkupPercent?: number;
  salePrice?: number;
  stockQuantity?: number;
  minimumStock?: number;
  supplier?: string;
  active?: boolean;
}

export const DEFAULT_MATERIAL_UNIT = "Stk.";

export interface MaterialRow {
  id: string;
  article_number: string | number;
  name: string;
  description: string | null;
  unit: string | null;
  purchase_price: number | null;
  freight_percent: number | null;
  calculation_purchase_price: number | null;
  material_markup_percent: number | null;
  calculated_sale_price: number | null;
  sale_price: number | null;
  stock_quantity: number | null;
  minimum_stock: number | null;
  is_stock_item: number | null;
  supplier: string | null;
  active: number | null;
  created_at: string;
  updated_at: string;
}

export function mapMaterialRow(row: MaterialRow): Material {
  return {
    id: row.id,
    articleNumber: String(row.article_number),
    name: row.name,
    description: row.description ?? "",
    unit: row.unit ?? DEFAULT_MATERIAL_UNIT,
    purchasePrice: row.purchase_price ?? 0,
    freightPercent: row.freight_percent ?? 0,
    calculationPurchasePrice: row.calculation_purchase_price ?? 0,
    materialMarkupPercent: row.material_markup_percent ?? 0,
    calculatedSalePrice: row.calculated_sale_price ?? 0,
    salePrice: row.sale_price ?? 0,
    stockQuantity: row.stock_quantity ?? 0,
    minimumStock: row.minimum_stock ?? 0,
    isStockItem: Number(row.is_stock_item ?? 0) !== 0,
    supplier: row.supplier ?? "",
    active: Number(row.active ?? 1) !== 0,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

