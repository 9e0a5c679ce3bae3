// A painter's long text as tenders carry it: 16 lines, 983 characters, the
// billing rules in its last lines.
export const PAINTER_LONG_TEXT_LINES = [
  "Wandflächen in Innenräumen, Untergrund Gipsputz Q2, tragfähig und trocken.",
  "Untergrund prüfen, lose Teile entfernen, Risse und Fehlstellen spachteln.",
  "Grundierung mit lösemittelfreiem Tiefgrund, satt auftragen.",
  "Zwischenanstrich mit Dispersions-Silikatfarbe, Glanzgrad stumpfmatt.",
  "Schlussanstrich deckend, Nassabriebklasse 2 nach DIN EN 13300.",
  "Farbton nach Wahl des Auftraggebers, hell getönt, Hellbezugswert über 70.",
  "Anschlüsse an Decken, Türzargen und Fensterlaibungen mit Acryl versiegeln.",
  "Fußböden, Fenster und Türen vor Beginn staubdicht abdecken.",
  "Abdeckmaterial nach Abschluss der Arbeiten entfernen und entsorgen.",
  "Steckdosen und Schalter demontieren und nach dem Anstrich wieder montieren.",
  "Arbeitshöhe bis 3,00 m, Gerüste und Leitern einrechnen.",
  "Raumhöhe im Mittel 2,75 m, Flächen eben, ohne Vorsprünge.",
  "Erzeugnis: (vom Bieter einzutragen).",
  "Abrechnung nach VOB/C DIN 18363, Abschnitt 5.",
  "Öffnungen über 2,5 m² werden abgezogen.",
  "Leibungen werden gesondert in Pos. 01.0080 vergütet.",
];

// The painter's text with links to the data sheets of the products it
// names: 30 lines, 3,452 characters, each link a word of 160 characters,
// longer than a line of the table.
const DATA_SHEETS = [
  "Tiefgrund lösemittelfrei",
  "Haftgrund",
  "Silikatfarbe innen",
  "Dispersionsfarbe",
  "Spachtelmasse",
  "Acryl",
  "Silikat-Fixativ",
  "Holzlasur",
  "Vorlack weiß",
  "Schlusslack",
  "Isolier-Sperrgrund",
  "Fugenbänder",
  "Abdeckvlies",
  "Malerkrepp Gold",
];
export const dataSheetLink = (index: number, length = 160) =>
  `https://www.farbenwerk-beispiel.de/service/downloads/technische-merkblaetter/TM-${String(index + 1).padStart(4, "0")}-2024-03-de.pdf?dokument=`.padEnd(length, "0123456789");
export const PAINTER_LINKS_LINES = [...PAINTER_LONG_TEXT_LINES, ...DATA_SHEETS.map((product, index) => `${product}: ${dataSheetLink(index)}`)];
