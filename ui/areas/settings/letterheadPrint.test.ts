// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { Editor } from "@tiptap/core";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { previewHtmlPdf } from "../../documents/pdfExportBridge";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { letterheadExtensions } from "./letterheadExtensions";
import { letterheadTestHtml } from "./PrintLetterheadSection";

// A letterhead saved by the editor, printed by the real converter: the
// picture appears at its stored width.

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A solid red square as an 8-bit RGB PNG.
function redPng(size: number): string {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) rows[y * (1 + size * 3) + 1 + x * 3] = 0xff;
  }
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString("base64")}`;
}

// The widest run of red pixels in any row of a binary PPM.
function widestRedRun(ppm: Buffer): number {
  const header = ppm.toString("latin1", 0, 50).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/)!;
  const [width, height] = [Number(header[1]), Number(header[2])];
  let offset = header[0].length;
  let widest = 0;
  for (let y = 0; y < height; y += 1) {
    let run = 0;
    for (let x = 0; x < width; x += 1, offset += 3) {
      const red = ppm[offset] > 200 && ppm[offset + 1] < 60 && ppm[offset + 2] < 60;
      run = red ? run + 1 : 0;
      widest = Math.max(widest, run);
    }
  }
  return widest;
}

describe("a letterhead saved by the editor, printed", () => {
  let t: TestDatabase | null = null;
  let editor: Editor | null = null;

  beforeEach(async () => {
    t = await openTestDatabase();
  });

  afterEach(() => {
    editor?.destroy();
    t?.dispose();
    t = null;
  });

  it("shows its picture at the stored width", async () => {
    editor = new Editor({ extensions: letterheadExtensions(), content: `<p>Kopf <img src="${redPng(40)}" width="120" data-offset-x="30"></p>` });
    const saved = editor.getHTML();
    expect(saved).toContain('width="120"');
    const pdf = path.join(t!.root, "briefkopf.pdf");
    fs.writeFileSync(pdf, await previewHtmlPdf(letterheadTestHtml(saved)));
    const out = path.join(t!.root, "seite");
    // 96 dots per inch: one CSS pixel is one dot.
    const render = spawnSync("pdftoppm", ["-r", "96", "-f", "1", "-l", "1", "-singlefile", pdf, out]);
    expect(render.status, String(render.stderr)).toBe(0);
    expect(Math.abs(widestRedRun(fs.readFileSync(`${out}.ppm`)) - 120)).toBeLessThanOrEqual(2);
  });
});
