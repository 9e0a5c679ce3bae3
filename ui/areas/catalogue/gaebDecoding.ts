import { decodeCp850 } from "./cp850";

// A tender file's bytes made text: the encoding told by the file itself.

function byteOrderMarkEncoding(bytes: Uint8Array): string | null {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return "utf-8";
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return "utf-16be";
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return "utf-16le";
  return null;
}

function declaredEncoding(bytes: Uint8Array): string | null {
  const head = String.fromCharCode(...bytes.subarray(0, 512));
  const match = /^\s*<\?xml\s[^>]*?encoding\s*=\s*["']([^"']+)["']/.exec(head);
  return match ? match[1].trim() : null;
}

/**
 * GAEB XML files from older tools are often ISO-8859-1; reading them as UTF-8
 * would replace every umlaut, so the encoding of the declaration is honoured.
 * The decoder is chosen by the file's first bytes.
 */
function gaebXmlDecoder(head: Uint8Array): TextDecoder {
  const encoding = byteOrderMarkEncoding(head) ?? declaredEncoding(head) ?? "utf-8";
  try {
    return new TextDecoder(encoding);
  } catch {
    throw new Error(`Die Zeichenkodierung "${encoding}" der GAEB-Datei wird nicht unterstützt.`);
  }
}

export function decodeGaebXmlBytes(bytes: Uint8Array): string {
  return gaebXmlDecoder(bytes).decode(bytes);
}

const BLANK_BYTES = new Set([0x20, 0x09, 0x0a, 0x0d]);

// The content decides, not the name: GAEB 90 files come as .d81 to .d86, in
// upper case or without any extension, and always start with a record
// number; XML starts with "<" after an optional byte order mark. Null when
// the bytes hold nothing but blanks, which decides nothing.
function isGaebXml(bytes: Uint8Array): boolean | null {
  if (byteOrderMarkEncoding(bytes)?.startsWith("utf-16")) return true;
  let index = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  while (index < bytes.length && BLANK_BYTES.has(bytes[index])) index += 1;
  return index < bytes.length ? bytes[index] === 0x3c : null;
}

/** GAEB 90 tenders are written in code page 850, GAEB XML names its own encoding. */
export function decodeTenderFile(_fileName: string, bytes: Uint8Array): string {
  return isGaebXml(bytes) ? decodeGaebXmlBytes(bytes) : decodeCp850(bytes);
}

/**
 * A tender file's decoding slice after slice, as decodeTenderFile decodes it
 * whole: the first slice chooses how (null when it decides nothing, being all
 * blanks); each slice is then handed over in order, the last one marked.
 * `xml` tells whether it is read as GAEB XML.
 */
export function tenderDecoder(head: Uint8Array): { xml: boolean; decode: (bytes: Uint8Array, last: boolean) => string } | null {
  const xml = isGaebXml(head);
  if (xml === null) return null;
  if (!xml) return { xml, decode: (bytes) => decodeCp850(bytes) };
  const decoder = gaebXmlDecoder(head);
  return { xml, decode: (bytes, last) => decoder.decode(bytes, { stream: !last }) };
}
