import { invoke } from "../../db/bridge";

// The web side of the hybrid e-invoice pipeline (native module zugferd_pipeline).

export interface HybridInvoiceResult {
  ok: boolean;
  pdf_path: string;
  validation_summary: string;
  renderer_summary: string;
}

export const verapdfNotPassedText = "veraPDF: PDF/A-3b-Prüfung nicht bestanden.";

export function createZugferdPdf(
  html: string,
  xml: string,
  outputPdf: string,
  profile = "EN16931",
): Promise<HybridInvoiceResult> {
  return invoke<HybridInvoiceResult>("create_zugferd_pdfa3", { html, xml, outputPdf, profile });
}

// What the user is told after a run that produced a PDF. A failed archive
// check is no success, though the file exists: it carries the print error
// beside the report.
export function zugferdOutcome(result: HybridInvoiceResult): { success: boolean; message: string; details: string } {
  if (result.ok) return { success: true, message: result.validation_summary, details: result.renderer_summary };
  return { success: false, message: verapdfNotPassedText, details: result.validation_summary };
}
