// Supplier and tender files as the data exchange page reads them.
// A GAEB tender (DA 83) of the given positions [ordinal, short text,
// quantity], each with a long text, in one group.
export function tenderXml(positions) {
  const items = positions
    .map(
      ([ordinal, name, quantity]) => `
        <Item ID="i-${ordinal}" RNoPart="${ordinal}">
          <Qty>${quantity}</Qty><QU>m2</QU>
          <Description><CompleteText>
            <DetailTxt><Text><p><span>Langtext zu ${name}</span></p></Text></DetailTxt>
            <OutlineText><OutlTxt><TextOutlTxt><span>${name}</span></TextOutlTxt></OutlTxt></OutlineText>
          </CompleteText></Description>
        </Item>`,
    )
    .join("");
  return `<?xml version="1.0" encoding="UTF-8"?>
<GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><DP>83</DP><BoQ><BoQBody>
  <BoQCtgy RNoPart="01"><BoQBody><Itemlist>${items}</Itemlist></BoQBody></BoQCtgy>
</BoQBody></BoQ></Award></GAEB>`;
}

// Code page 850 for the few non-ASCII letters the files below use.
const CP850 = { ä: 0x84, ö: 0x94, ü: 0x81, ß: 0xe1, Ä: 0x8e, Ö: 0x99, Ü: 0x9a };
export const cp850 = (text) => Buffer.from([...text].map((c) => CP850[c] ?? c.charCodeAt(0)));

export const V_RECORD = "V 010125Malerbedarf Nord GmbH                 Farben und Lacke                        04EUR";
// A DATANORM file of the given articles [number, name, price in cents].
export const datanorm = (articles) =>
  cp850([V_RECORD, ...articles.map(([number, name, cents]) => `A;N;${number};00;${name};;1;0;Stk;${cents};R1;WG10;;`)].join("\r\n"));

// An XML file built to keep the parser busy: inside `root` (its start and
// end tag), elements nested `levels` deep declaring `each` namespaces apiece,
// then `fillers` small elements of the first prefix, which the parser looks
// up through all of them. The defaults make a file of about 4 MB.
export function namespacePile([rootStart, rootEnd], { levels = 100, each = 999, fillers = 200_000 } = {}) {
  const names = Array.from({ length: levels }, (_, level) => `Ebene${level}`);
  const declarations = (level) => Array.from({ length: each }, (_, i) => ` xmlns:p${level}x${i}="urn:p${level}:${i}"`).join("");
  return [
    `<?xml version="1.0" encoding="UTF-8"?>\n${rootStart}`,
    ...names.map((name, level) => `\n<${name}${declarations(level)}>`),
    "<p0x0:a/>".repeat(fillers),
    ...names.map((name) => `</${name}>`).reverse(),
    rootEnd,
  ].join("");
}

// A GAEB DA XML 3.3 tender whose positions each carry a drawing as base64
// text beside their texts (lines of 76 characters), `drawingBytes` bytes of
// it apiece.
export function tenderWithDrawings(count, drawingBytes) {
  const line = `${"iVBORw0KGgoAAAANSUhEUgAAAoAAAAHgCAYAAAA10dzkAAAgAElEQVR4nOzdd3gU1".padEnd(76, "A")}\n`;
  const drawing = line.repeat(Math.ceil(drawingBytes / line.length)).slice(0, drawingBytes);
  const positions = Array.from({ length: count }, (_, i) => [String(i + 1).padStart(4, "0"), `Wand ${i + 1} streichen`, "12.5"]);
  return tenderXml(positions).replace(/<\/Description>/g, () => `</Description>\n          <Attachment><Name>plan.png</Name><Type>image/png</Type><Data>${drawing}</Data></Attachment>`);
}

// A tender of `count` positions whose long texts are formatted word by
// word: each holds `spans` spans of a word (the work of a position grows
// with them), by default words of six characters.
export function formattedTender(count, spans, word = (i) => `Wort${i % 10} `) {
  const text = Array.from({ length: spans }, (_, i) => `<span>${word(i)}</span>`).join("");
  return tenderXml(Array.from({ length: count }, (_, i) => [String(i + 1).padStart(5, "0"), `Position ${i + 1}`, "2.5"])).replace(
    /<p><span>Langtext zu [^<]*<\/span><\/p>/g,
    `<p>${text}</p>`,
  );
}

// A tender of one position whose long text holds `count` comments between
// its letters: the window's parser takes quadratic time over such texts.
// `where` "beside" puts them in an element beside the texts instead.
export function commentedTender(count, where = "text") {
  const xml = tenderXml([["0001", "Wand", "1"]]);
  const comments = "a<!--c-->".repeat(count);
  return where === "text" ? xml.replace(/Langtext zu Wand/, comments) : xml.replace(/Langtext zu Wand<\/span>/, `</span><Bemerkung>${comments}</Bemerkung>`);
}

// A facade's long text as tenders carry it: 16 lines, the billing rules last.
export const FACADE_LINES = [
  "Fassadenflächen außen, Untergrund mineralischer Kalkzementputz, tragfähig.",
  "Untergrund reinigen, Algen und Pilzbefall mit geeignetem Mittel behandeln.",
  "Kreidende Altanstriche abbürsten, Hohlstellen abklopfen und ausbessern.",
  "Grundanstrich mit Silikat-Fixativ, verdünnt nach Angabe des Herstellers.",
  "Zwischenanstrich mit Silikatfarbe, gefüllt, zur Egalisierung.",
  "Schlussanstrich mit Silikatfarbe, deckend, Farbton nach Bemusterung.",
  "Fenster, Türen und Bleche vor Beginn sorgfältig abkleben und abdecken.",
  "Regenfallrohre abnehmen, nach dem Anstrich wieder fachgerecht befestigen.",
  "Gerüst wird bauseits gestellt und vorgehalten, Standzeit 4 Wochen.",
  "Arbeiten nur bei Temperaturen über 8 °C und trockener Witterung.",
  "Anschlussfugen zu Fensterbänken mit Acryl dauerelastisch schließen.",
  "Kleinflächige Putzausbesserungen bis 0,1 m² je Stelle einrechnen.",
  "Farbton: NCS S 1005-Y20R, Bemusterung auf 1 m² an der Nordseite.",
  "Abrechnung nach VOB/C DIN 18363, Abschnitt 5.",
  "Öffnungen über 2,5 m² werden abgezogen, Laibungen gesondert.",
  "Sockelbereich bis 0,5 m Höhe in Pos. 01.0020 enthalten.",
];

// A tender of the given positions [ordinal, short text, long text lines],
// each line a paragraph as GAEB DA XML 3.3 writes it.
export function tenderWithLongTexts(positions) {
  const texts = new Map(positions.map(([, name, lines]) => [name, lines]));
  return tenderXml(positions.map(([ordinal, name]) => [ordinal, name, "10"])).replace(
    /<p><span>Langtext zu ([^<]*)<\/span><\/p>/g,
    (_, name) => texts.get(name).map((line) => `<p><span>${line}</span></p>`).join("\n"),
  );
}

// A drawing of `bytes` bytes of base64 text (lines of 76 characters) as an
// image in a paragraph of a long text, as GAEB DA XML 3.3 embeds it.
export function drawingInText(bytes) {
  const line = `${"iVBORw0KGgoAAAANSUhEUgAAAoAAAAHgCAYAAAA10dzkAAAgAElEQVR4nOzdd3gU1".padEnd(76, "A")}\n`;
  return `<p><span><image Name="Ansicht" Width="160mm" Height="90mm">${line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes)}</image></span></p>`;
}
