// The tags of an XML text found without parsing it, and what the parser
// pays for them.

export const XML_START_TAG = 1;
export const XML_END_TAG = 2;
export const XML_EMPTY_TAG = 3;
// Reported only to a scanner that asks for them (`others`).
export const XML_COMMENT = 4;
export const XML_INSTRUCTION = 5;
export const XML_SECTION = 6;
export const XML_DECLARATION = 7;

export const isXmlBlank = (code: number) => code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;

// A walk over the tags of an XML text, one call of next() a tag, skipping
// comments, CDATA, processing instructions and declarations, or, for a
// scanner created with `others`, reporting them as well. It reads the
// tags as an XML parser does in a well-formed file; in a broken one it may
// err, which its users allow for (a tag without its ">" is `unclosed`).
// The fields describe the tag last found: where it starts and ends, its
// qualified name and, of a start tag, its namespace declarations as written
// ('xmlns:a="..."'), each an "xmlns" attribute after a blank outside values,
// and how many attributes it has (declarations included).
export class XmlTagScanner {
  kind = 0;
  at = -1;
  end = 0;
  name = "";
  declarations: string[] = [];
  attributes = 0;
  unclosed = false;
  // Characters of markup read so far: a measure of the work done.
  read = 0;

  constructor(
    private readonly xml: string,
    private readonly others = false,
  ) {}

  next(): boolean {
    const xml = this.xml;
    for (let at = xml.indexOf("<", this.end); at >= 0; at = xml.indexOf("<", this.end)) {
      const kind = xml.charCodeAt(at + 1);
      this.at = at;
      if (kind === 0x2f) {
        const close = xml.indexOf(">", at + 2);
        this.unclosed = close < 0;
        this.end = close < 0 ? xml.length : close + 1;
        this.name = xml.slice(at + 2, this.end - 1).trimEnd();
        this.kind = XML_END_TAG;
        this.declarations = [];
        this.attributes = 0;
        this.read += this.end - at;
        return true;
      }
      let other: number;
      let close: number;
      if (xml.startsWith("<!--", at)) {
        other = XML_COMMENT;
        close = xml.indexOf("-->", at + 4);
        this.end = close < 0 ? xml.length : close + 3;
      } else if (xml.startsWith("<![CDATA[", at)) {
        other = XML_SECTION;
        close = xml.indexOf("]]>", at + 9);
        this.end = close < 0 ? xml.length : close + 3;
      } else if (kind === 0x3f) {
        other = XML_INSTRUCTION;
        close = xml.indexOf("?>", at + 2);
        this.end = close < 0 ? xml.length : close + 2;
      } else if (kind === 0x21) {
        other = XML_DECLARATION;
        close = xml.indexOf(">", at + 2);
        this.end = close < 0 ? xml.length : close + 1;
      } else {
        this.startTag(at);
        this.read += this.end - at;
        return true;
      }
      if (this.others) {
        this.kind = other;
        this.unclosed = close < 0;
        this.name = "";
        this.declarations = [];
        this.attributes = 0;
        this.read += this.end - at;
        return true;
      }
    }
    this.end = xml.length;
    return false;
  }

  // The ">" that ends the tag is the first one outside a quoted value.
  private startTag(from: number): void {
    const xml = this.xml;
    let quote = 0;
    let nameEnd = -1;
    let declaration = -1;
    let attributes = 0;
    const declarations: string[] = [];
    for (let at = from + 1; at < xml.length; at += 1) {
      const code = xml.charCodeAt(at);
      if (quote !== 0) {
        if (code !== quote) continue;
        quote = 0;
        attributes += 1;
        if (declaration >= 0) declarations.push(xml.slice(declaration, at + 1));
        declaration = -1;
      } else if (code === 0x22 || code === 0x27) {
        quote = code;
      } else if (code === 0x3e) {
        if (nameEnd < 0) nameEnd = at;
        this.name = xml.slice(from + 1, nameEnd);
        this.kind = xml.charCodeAt(at - 1) === 0x2f ? XML_EMPTY_TAG : XML_START_TAG;
        this.end = at + 1;
        this.declarations = declarations;
        this.attributes = attributes;
        this.unclosed = false;
        return;
      } else if (isXmlBlank(code) || code === 0x2f) {
        if (nameEnd < 0) nameEnd = at;
        if (isXmlBlank(code) && xml.startsWith("xmlns", at + 1)) {
          const after = xml.charCodeAt(at + 6);
          if (after === 0x3a || after === 0x3d || isXmlBlank(after)) declaration = at + 1;
        }
      }
    }
    this.name = xml.slice(from + 1, nameEnd < 0 ? xml.length : nameEnd);
    this.kind = XML_START_TAG;
    this.end = xml.length;
    this.declarations = declarations;
    this.attributes = attributes;
    this.unclosed = true;
  }
}

// What the XML parser pays for the markup a scanner found last: every tag,
// comment, section, instruction and declaration once and every attribute
// once more. Each piece of text stands before some markup, so the text
// pieces are counted with it. One measure for all of them: a file of many
// comments costs what one of as many elements does.
export function markupWork(tags: XmlTagScanner): number {
  return 1 + tags.attributes;
}
