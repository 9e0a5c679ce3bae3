// A tender as the readers give it, and what a position holds where the
// file says nothing.

export interface TenderPosition {
  id: string;
  ordinal: string;
  name: string;
  description: string;
  unit: string;
  quantity: number;
  unitPrice: number;
  totalPrice: number;
  selectedForServiceCatalog: boolean;
}

export interface GaebTender {
  phase: string;
  title: string;
  projectName: string;
  positions: TenderPosition[];
  warnings: string[];
  errors: string[];
}

export interface GaebXmlItem {
  id: string;
  ordinal: string;
  name: string;
  description: string;
  unit: string;
  quantity: number;
  unitPrice: number;
}

export interface GaebXmlReading {
  phase: string;
  items: GaebXmlItem[];
  errors: string[];
  warnings: string[];
}

export const UNKNOWN_PHASE = "unbekannt";
export const DEFAULT_UNIT = "Stk.";
export const DEFAULT_NAME = "GAEB-Position";
