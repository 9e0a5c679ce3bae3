import { formatGermanNumber } from "../../lib/germanNumber";
import { overlongFieldText } from "../../lib/importLimits";
import { documentTypeRefusedText } from "../../lib/xmlShape";

// The bounds of a tender file and the messages refusing it.

export const DOCUMENT_TYPE_REFUSED_TEXT = documentTypeRefusedText("GAEB");

// The largest tenders hold a few thousand positions. A file of a million
// short ones is no tender; it is refused before its positions fill the window.
export const MAX_TENDER_POSITIONS = 50_000;
export const TOO_MANY_POSITIONS_TEXT = `Die Ausschreibung hat mehr als ${formatGermanNumber(MAX_TENDER_POSITIONS, 0)} Positionen; die Datei wird nicht eingelesen.`;

// A GAEB file carries much the reader never reads (drawings as base64
// text, remarks, comments), and tools write comments and formatting
// elements by the thousand. The bounds hold the work of the XML parser: of
// one position (parsed as one piece), of everything outside the positions
// (parsed at once) and of the whole file. A long text of the field bound
// formatted word by word takes some 30,000; honest tenders of 50,000
// positions some 2,000,000 in all.
export const MAX_TENDER_BYTES = 64 * 1024 * 1024;
export const MAX_POSITION_WORK = 100_000;
export const MAX_WORK_OUTSIDE_POSITIONS = 50_000;
export const MAX_TENDER_WORK = 4_000_000;

export const TENDER_TOO_LARGE_TEXT = `Die GAEB-Datei ist größer als ${MAX_TENDER_BYTES / 1024 / 1024} MB; sie wird nicht eingelesen. Bitte beim Absender die Ausschreibung in Teilen oder ohne eingebettete Bilder anfordern.`;

// What the office can do about a text beyond the bound: real long texts are
// far shorter, so it is a picture written as text or a broken export.
export function overlongTenderFieldText(place: string): string {
  return `${overlongFieldText(place)} Bitte beim Absender die Ausschreibung mit gekürztem Text oder ohne eingebettete Bilder anfordern.`;
}

const WORK_PARTS = "Elemente, Attribute und Kommentare";

export function crowdedPositionText(place: string): string {
  return `${place}: Die Position hat mehr als ${formatGermanNumber(MAX_POSITION_WORK, 0)} ${WORK_PARTS}; die Datei wird nicht eingelesen.`;
}

export function crowdedOutsidePositionsText(place: string): string {
  return `${place}: Außerhalb der Positionen stehen mehr als ${formatGermanNumber(MAX_WORK_OUTSIDE_POSITIONS, 0)} ${WORK_PARTS}; die Datei wird nicht eingelesen.`;
}

export function crowdedTenderText(place: string): string {
  return `${place}: Die Datei hat mehr als ${formatGermanNumber(MAX_TENDER_WORK, 0)} ${WORK_PARTS}; sie wird nicht eingelesen.`;
}

// "Position" and the item's ordinal; one too long to read in a message is
// named by its place in the file.
export function positionPlace(ordinal: string, runningNumber: number): string {
  return `Position ${ordinal.length <= 40 ? ordinal : runningNumber}`;
}
