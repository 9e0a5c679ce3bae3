import DOMPurify from "dompurify";

// The letterhead comes from a file or the database and may carry script
// (handlers, <script>, <svg onload>). This view can reach the bridge, so the
// HTML never enters the live page: the preview is a sandboxed frame without
// scripts or same origin, fed a cleaned copy, and a content policy that lets
// it load nothing but the pictures embedded in the HTML itself.

export function sanitizeLetterheadHtml(html: string): string {
  return DOMPurify.sanitize(html ?? "", { USE_PROFILES: { html: true } });
}

const PREVIEW_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'";

export function letterheadPreviewDocument(html: string): string {
  return `<!doctype html><html lang="de"><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${PREVIEW_POLICY}"><style>
html,body{margin:0;padding:0;background:#fff}
body{font-family:Arial,sans-serif;font-size:11pt;color:#111827}
img{max-width:100%}
table{width:100%;border-collapse:collapse}
</style></head><body>${sanitizeLetterheadHtml(html)}</body></html>`;
}

// The letterhead's own bytes must be UTF-8; a file in another encoding is
// refused instead of being stored with replacement characters.
export function decodeLetterheadFile(bytes: Uint8Array): string {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw new Error("Die Datei ist nicht UTF-8-kodiert.");
  }
}

// Occurrences of "<img" followed by a word boundary, in any letter case.
export function countImageTags(html: string): number {
  return (html.match(/<img\b/gi) ?? []).length;
}
