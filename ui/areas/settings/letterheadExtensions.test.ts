// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { imageMimeType } from "./LetterheadEditor";
import { letterheadExtensions } from "./letterheadExtensions";

const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";

describe("letterhead editor schema", () => {
  let editor: Editor | null = null;

  afterEach(() => {
    editor?.destroy();
    editor = null;
  });

  function roundTrip(html: string): string {
    editor = new Editor({ extensions: letterheadExtensions(), content: html });
    return editor.getHTML();
  }

  it("keeps a picture's width and shift, written both as attributes and as style", () => {
    const html = roundTrip(`<p><img src="${PIXEL}" width="20" data-offset-x="-15" alt="Logo"></p>`);
    const image = new DOMParser().parseFromString(html, "text/html").querySelector("img")!;
    expect(image.getAttribute("src")).toBe(PIXEL);
    expect(image.getAttribute("width")).toBe("20");
    expect(image.getAttribute("data-offset-x")).toBe("-15");
    expect(image.getAttribute("alt")).toBe("Logo");
    expect(image.getAttribute("style")).toBe("width: 20px; height: auto; transform: translateX(-15px);");
    // A second pass changes nothing.
    editor!.destroy();
    expect(roundTrip(html)).toBe(html);
  });

  it("writes a picture without width or shift at its natural size", () => {
    const image = new DOMParser().parseFromString(roundTrip(`<p><img src="${PIXEL}"></p>`), "text/html").querySelector("img")!;
    expect([image.hasAttribute("width"), image.hasAttribute("data-offset-x"), image.hasAttribute("style")]).toEqual([false, false, false]);
  });

  it("drops width and shift that are not plain numbers, so nothing reaches the style", () => {
    const cases = [
      `0px);background:url(http://example.invalid/x.png`,
      "Infinity",
      "NaN",
      "abc",
    ];
    for (const hostile of cases) {
      const html = roundTrip(`<p><img src="${PIXEL}" width="${hostile}" data-offset-x="${hostile}"></p>`);
      expect(html, hostile).not.toMatch(/url\(|Infinity|NaN|abc|style=/);
      editor!.destroy();
    }
    // A width of 0 or below is no width.
    expect(roundTrip(`<p><img src="${PIXEL}" width="0" data-offset-x="0"></p>`)).toContain('data-offset-x="0"');
    expect(editor!.getHTML()).not.toContain('width="0"');
  });

  it("keeps font size, colour and alignment as inline styles", () => {
    const html = roundTrip(
      '<p style="text-align: center"><span style="font-size: 24pt">Malerbetrieb</span> <span style="color: #ff0000">rot</span></p>',
    );
    expect(html).toContain('<p style="text-align: center;">');
    expect(html).toContain('<span style="font-size: 24pt;">Malerbetrieb</span>');
    expect(html).toMatch(/<span style="color: (#ff0000|rgb\(255, 0, 0\));">rot<\/span>/);
  });

  it("sets 24 pt on a selection as a span the HTML keeps", () => {
    editor = new Editor({ extensions: letterheadExtensions(), content: "<p>Firma</p>" });
    editor.chain().selectAll().setMark("textStyle", { fontSize: "24pt" }).run();
    expect(editor.getHTML()).toBe('<p><span style="font-size: 24pt;">Firma</span></p>');
  });

  it("parses scripts and handlers away: only the schema's own markup is written", () => {
    const html = roundTrip(`<p>Kopf<img src="${PIXEL}" onerror="window.hit=1"></p><script>window.hit=1</script><svg onload="window.hit=1"></svg>`);
    expect(html).not.toMatch(/onerror|onload|script|svg/i);
    expect(html).toContain(PIXEL);
    expect((window as unknown as { hit?: number }).hit).toBeUndefined();
  });

  it("chooses the picture type from the extension after the last dot", () => {
    const cases: Array<[string, string]> = [
      ["LOGO.JPG", "image/jpeg"],
      ["a.b.jpeg", "image/jpeg"],
      ["zeichen.SVG", "image/svg+xml"],
      ["logo.webp", "image/png"],
      ["ohne-endung", "image/png"],
      ["logo.png", "image/png"],
    ];
    for (const [name, type] of cases) expect(imageMimeType(name), name).toBe(type);
  });
});
