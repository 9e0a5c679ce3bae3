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
