import { XML_EMPTY_TAG, XML_END_TAG, XML_START_TAG, XmlTagScanner } from "./xmlTagScanner";

// The parts of an XML text the reading in pieces parses each in one step:
// an entry (the outermost element of an entry's name), a group of entries
// (the outermost element of a group's name below the root, outside any
// entry: a statement, a notification, a report) without its entries, and
// the rest of the document without its groups and entries. A root of an
// entry's name is one entry: the document is parsed whole. The work of the
// item found last is added to the part `walk.part` names.
export const XML_REST = 0;
export const XML_GROUP = 1;
export const XML_ENTRY = 2;

export class XmlPartWalk {
  readonly tags: XmlTagScanner;
  // The part the item found last belongs to, the start of that part's
  // element (of the rest: 0), and whether the item opened or closed it.
  part = XML_REST;
  partAt = 0;
  opened = false;
  closed = false;
  // The elements open before the item.
  depth = 0;
  private entryDepth = -1;
  private entryAt = 0;
  private groupDepth = -1;
  private groupAt = 0;

  constructor(
    xml: string,
    private readonly entryNames: readonly string[],
    private readonly groupNames: readonly string[],
  ) {
    this.tags = new XmlTagScanner(xml, true);
  }

  next(): boolean {
    const tags = this.tags;
    if (!tags.next()) return false;
    this.opened = false;
    this.closed = false;
    const kind = tags.kind;
    if (kind === XML_START_TAG || kind === XML_EMPTY_TAG) {
      const local = tags.name.slice(tags.name.indexOf(":") + 1);
      if (this.entryDepth < 0 && this.entryNames.includes(local)) {
        this.entryDepth = this.depth;
        this.entryAt = tags.at;
        this.opened = true;
      } else if (this.entryDepth < 0 && this.groupDepth < 0 && this.depth > 0 && this.groupNames.includes(local)) {
        this.groupDepth = this.depth;
        this.groupAt = tags.at;
        this.opened = true;
      }
    }
    this.setPart();
    // The end of an element, or an empty one, closes the part it opened;
    // the tag itself belongs to it.
    if (kind === XML_END_TAG) this.depth -= 1;
    if (kind === XML_START_TAG) this.depth += 1;
    else if (kind === XML_END_TAG || kind === XML_EMPTY_TAG) {
      if (this.entryDepth === this.depth) {
        this.entryDepth = -1;
        this.closed = true;
      } else if (this.groupDepth === this.depth) {
        this.groupDepth = -1;
        this.closed = this.part === XML_GROUP;
      }
    }
    return true;
  }

  private setPart(): void {
    if (this.entryDepth >= 0) {
      this.part = XML_ENTRY;
      this.partAt = this.entryAt;
    } else if (this.groupDepth >= 0) {
      this.part = XML_GROUP;
      this.partAt = this.groupAt;
    } else {
      this.part = XML_REST;
      this.partAt = 0;
    }
  }
}
