import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

// For tests only: a produced PDF must be accepted by both pdfinfo and
// qpdf --check. Answers pdfinfo's report; throws with the tool's complaint.
export function checkPdf(file: string): string {
  const info = spawnSync("pdfinfo", [file], { encoding: "utf8" });
  if (info.status !== 0) throw new Error(`pdfinfo ${file}: ${info.stderr}`);
  const check = spawnSync("qpdf", ["--check", file], { encoding: "utf8" });
  if (check.status !== 0) throw new Error(`qpdf --check ${file}: ${check.stdout}${check.stderr}`);
  return info.stdout;
}

// The same for PDF bytes held in memory, and their text as pdftotext reads it.
export function checkPdfBytes(bytes: Uint8Array): { info: string; text: string } {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-test-pdf-"));
  try {
    const file = path.join(dir, "vorschau.pdf");
    fs.writeFileSync(file, bytes);
    const info = checkPdf(file);
    const text = spawnSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8" }).stdout;
    return { info, text };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
