import { Extension, Mark, mergeAttributes } from "@tiptap/core";
import Image from "@tiptap/extension-image";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import StarterKit from "@tiptap/starter-kit";
import { letterheadImageNodeView, pixelOffsetText, pixelWidthText } from "./letterheadImageNodeView";

// The schema of the letterhead editor. Whatever it serialises is what the
// printed documents show at the top of their first page.

export const letterheadImageExtension = Image.extend({
  name: "image",
  inline: true,
  group: "inline",
  draggable: false,

  addAttributes() {
    return {
      src: { default: null },
      alt: { default: null },
      title: { default: null },
      width: {
        default: null,
        parseHTML: (element: HTMLElement) => pixelWidthText(element.getAttribute("width")),
        renderHTML: () => ({}),
      },
      height: { default: null },
      offsetX: {
        default: null,
        parseHTML: (element: HTMLElement) => pixelOffsetText(element.getAttribute("data-offset-x")),
        renderHTML: () => ({}),
      },
    };
  },

  renderHTML({ node, HTMLAttributes }) {
    const width = pixelWidthText(node.attrs.width);
    const offsetX = pixelOffsetText(node.attrs.offsetX);
    const styles: string[] = [];
    const extra: Record<string, string> = {};
    if (width !== null) {
      extra.width = width;
      styles.push(`width:${width}px`, "height:auto");
    }
    if (offsetX !== null) {
      extra["data-offset-x"] = offsetX;
      styles.push(`transform:translateX(${offsetX}px)`);
    }
    if (styles.length > 0) extra.style = styles.join(";");
    return ["img", mergeAttributes(this.options.HTMLAttributes, HTMLAttributes, extra)];
  },

  addNodeView() {
    return letterheadImageNodeView;
  },
}).configure({ inline: true, allowBase64: true });

// Colour and font size as one span with inline style.
export const letterheadTextStyle = Mark.create({
  name: "textStyle",
  priority: 101,

  addAttributes() {
    return {
      color: {
        default: null,
        parseHTML: (element: HTMLElement) => element.style.color || null,
        renderHTML: (attributes: Record<string, unknown>) => (attributes.color ? { style: `color: ${attributes.color}` } : {}),
      },
      fontSize: {
        default: null,
        parseHTML: (element: HTMLElement) => element.style.fontSize || null,
        renderHTML: (attributes: Record<string, unknown>) =>
          attributes.fontSize ? { style: `font-size: ${attributes.fontSize}` } : {},
      },
    };
  },

  parseHTML() {
    return [{ tag: "span", getAttrs: (element) => ((element as HTMLElement).hasAttribute("style") ? {} : false) }];
  },

  renderHTML({ HTMLAttributes }) {
    return ["span", mergeAttributes(HTMLAttributes), 0];
  },
});

const ALIGNMENTS = ["left", "center", "right", "justify"] as const;
export type LetterheadAlignment = (typeof ALIGNMENTS)[number];

export const letterheadTextAlign = Extension.create({
  name: "textAlign",

  addGlobalAttributes() {
    return [
      {
        types: ["paragraph", "heading"],
        attributes: {
          textAlign: {
            default: null,
            parseHTML: (element: HTMLElement) => {
              const value = element.style.textAlign;
              return (ALIGNMENTS as readonly string[]).includes(value) ? value : null;
            },
            renderHTML: (attributes: Record<string, unknown>) =>
              attributes.textAlign ? { style: `text-align: ${attributes.textAlign}` } : {},
          },
        },
      },
    ];
  },
});

export function letterheadExtensions() {
  return [
    StarterKit,
    letterheadTextStyle,
    letterheadTextAlign,
    Table.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
    letterheadImageExtension,
  ];
}
