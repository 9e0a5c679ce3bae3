import { invoke } from "../db/bridge";
import { getPdfOutputFolder } from "../db/companySettings";
import { saveFileDialog } from "./fileExchange";

// Every PDF the application writes from one of its HTML documents is made by
// the native converter. Nothing here catches: a failing dialog or conversion
// rejects with the host's text and the page adds its own prefix.

const PDF_FILTER = { name: "PDF-Datei", extensions: ["pdf"] };

export function exportHtmlPdf(html: string, outputPdf: string): Promise<string> {
  return invoke<string>("export_html_pdf", { html, outputPdf });
}

export function exportJournalPdf(html: string, outputPdf: string): Promise<string> {
  return invoke<string>("export_journal_pdf", { html, outputPdf });
}

// The answer is the PDF's bytes; over JSON they arrive as a list of numbers.
export async function previewHtmlPdf(html: string): Promise<Uint8Array> {
  const bytes = await invoke<number[] | Uint8Array>("preview_html_pdf", { html });
  return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
}

// The configured PDF folder (one trailing separator dropped) and the file name,
// or the file name alone when no folder is set.
export function pdfDefaultPath(folder: string, fileName: string): string {
  if (folder === "") return fileName;
  const base = folder.endsWith("/") || folder.endsWith("\\") ? folder.slice(0, -1) : folder;
  return `${base}/${fileName}`;
}

// The chosen target, or null when the user cancelled. Converts nothing.
export async function choosePdfPath(fileName: string): Promise<string | null> {
  const folder = await getPdfOutputFolder();
  return saveFileDialog({ defaultPath: pdfDefaultPath(folder, fileName), filters: [PDF_FILTER] });
}

// True when the file was written, false when the user cancelled the dialog.
export async function savePdfDialog(fileName: string, html: string): Promise<boolean> {
  const path = await choosePdfPath(fileName);
  if (path === null) return false;
  await exportHtmlPdf(html, path);
  return true;
}

// An object URL (blob:) of the PDF made from the document. The caller owns it
// and revokes it once the preview is replaced or closed.
export async function previewPdfUrl(html: string): Promise<string> {
  const bytes = await previewHtmlPdf(html);
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/pdf" }));
}
