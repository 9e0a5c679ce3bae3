// Document output through the real window: PDF export into a path chosen in
// the save dialog, the text-file write of the file plugin, and the PDF preview
// shown from an object URL inside the web view.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, it } from "node:test";
import { makeProfile, PAGE_BRIDGE, startApp } from "./webdriver.mjs";

// The page calls the bridge directly: these checks must not depend on any page
// of the application.

// A bright block over most of an A4 page, so a screenshot shows at once
// whether the PDF itself was drawn.
const PREVIEW_RED = [0xdc, 0x26, 0x26];
const PREVIEW_HTML = `<!doctype html><html lang="de"><head><meta charset="utf-8"><title>Angebotsvorschau</title>
<style>@page { size: A4; margin: 0 } body { margin: 0; font-family: Arial, sans-serif }
.block { background: #dc2626; color: #fff; height: 250mm; padding: 20mm; font-size: 36pt }</style></head>
<body><div class="block">Angebot Nr. 1001 – Müller &amp; Söhne</div></body></html>`;

const EXPORT_HTML = `<!doctype html><html lang="de"><head><meta charset="utf-8"><title>Kundenliste</title>
<style>@page { size: A4 landscape; margin: 12mm } body { font-family: Arial, sans-serif }</style></head>
<body><h1>Kundenliste</h1><table><tr><td>10001</td><td>Malerbetrieb Grüner &amp; Söhne</td><td>1.234,50 €</td></tr></table></body></html>`;

// Just enough of PNG to read a WebDriver screenshot: 8-bit RGB or RGBA,
// not interlaced.
function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("ascii", offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8, "PNG-Bittiefe");
      assert.equal(data[12], 0, "PNG ohne Interlacing");
      channels = { 2: 3, 6: 4 }[data[9]];
      assert.ok(channels, `PNG-Farbtyp ${data[9]}`);
    } else if (type === "IDAT") {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

function shareOfColour(file, [r, g, b]) {
  const { width, height, channels, pixels } = decodePng(fs.readFileSync(file));
  let hits = 0;
  for (let i = 0; i < width * height; i++) {
    const p = i * channels;
    if (Math.abs(pixels[p] - r) <= 6 && Math.abs(pixels[p + 1] - g) <= 6 && Math.abs(pixels[p + 2] - b) <= 6) hits++;
  }
  return hits / (width * height);
}

function run(program, args) {
  const result = spawnSync(program, args, { encoding: "utf8" });
  assert.equal(result.status, 0, `${program}: ${result.stderr}`);
  return result.stdout;
}

function scriptDialogs(profile, answers) {
  fs.writeFileSync(profile.dialogScript, answers.map((answer) => JSON.stringify(answer)).join("\n") + "\n");
}

function dialogLog(profile) {
  if (!fs.existsSync(profile.dialogLog)) return [];
  return fs
    .readFileSync(profile.dialogLog, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

describe("document output in the window", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    session = await startApp(profile);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("exports an HTML document as PDF into the path chosen in the save dialog", async () => {
    // A folder that does not exist yet: the export creates it.
    const target = path.join(profile.home, "PDF", "Listen", "Kundenliste.PDF");
    scriptDialogs(profile, [target]);
    const result = await session.executeAsync(
      `${PAGE_BRIDGE}
      const chosen = await call('plugin:dialog|save', { options: { defaultPath: '/home/maler/PDF/kundenliste.pdf', filters: [{ name: 'PDF-Datei', extensions: ['pdf'] }] } });
      const exported = await call('export_html_pdf', { html: arguments[0], outputPdf: chosen.ok });
      return { chosen, exported };`,
      [EXPORT_HTML],
    );
    assert.deepEqual(result, { chosen: { ok: target }, exported: { ok: target } });
    assert.deepEqual(dialogLog(profile).at(-1), {
      kind: "save",
      options: { defaultPath: "/home/maler/PDF/kundenliste.pdf", filters: [{ name: "PDF-Datei", extensions: ["pdf"] }] },
    });

    const info = run("pdfinfo", [target]);
    run("qpdf", ["--check", target]);
    assert.match(info, /^Pages:\s+1$/m);
    assert.match(info, /^Page size:\s+841\.89 x 595\.276 pts \(A4\)/m);
    const text = run("pdftotext", ["-layout", target, "-"]);
    assert.match(text, /Kundenliste/);
    assert.match(text, /Malerbetrieb Grüner & Söhne/);
    assert.match(text, /1\.234,50 €/);
  });

  it("hands the converter's refusal to the page as its German text and writes nothing", async () => {
    const target = path.join(profile.home, "PDF", "notiz.txt");
    const result = await session.executeAsync(
      `${PAGE_BRIDGE} return call('export_html_pdf', { html: arguments[0], outputPdf: arguments[1] });`,
      [EXPORT_HTML, target],
    );
    assert.deepEqual(result, { error: "Das Ausgabeziel muss eine PDF-Datei sein." });
    assert.equal(fs.existsSync(target), false);
  });

  it("refuses a PDF target that no save dialog answered, even beside a chosen one", async () => {
    // The page names the path itself: only the dialog's own answers count.
    const target = path.join(profile.home, "PDF", "Listen", "untergeschoben.pdf");
    const result = await session.executeAsync(
      `${PAGE_BRIDGE} return call('export_html_pdf', { html: arguments[0], outputPdf: arguments[1] });`,
      [EXPORT_HTML, target],
    );
    assert.deepEqual(result, {
      error:
        `Der Speicherort '${target}' wurde nicht im Speichern-Dialog gewählt und liegt nicht im PDF-Ordner. ` +
        "Bitte den Speicherort im Speichern-Dialog wählen.",
    });
    assert.equal(fs.existsSync(target), false);
  });

  it("writes a text file byte for byte: byte order mark, umlauts and CRLF kept", async () => {
    const target = path.join(profile.home, "Export", "gute-kunden.csv");
    fs.mkdirSync(path.dirname(target), { recursive: true });
    scriptDialogs(profile, [target]);
    const text = '\uFEFF"Kundennummer";"Name"\r\n"10001";"Müller"\r\n';
    const result = await session.executeAsync(
      `${PAGE_BRIDGE}
      const chosen = await call('plugin:dialog|save', { options: { defaultPath: 'gute-kunden.csv', filters: [{ name: 'CSV-Datei', extensions: ['csv'] }] } });
      const written = await call('plugin:fs|write_text_file', null, {
        body: new TextEncoder().encode(arguments[0]),
        headers: { 'Content-Type': 'application/octet-stream', path: encodeURIComponent(chosen.ok), options: '{}' },
      });
      return { chosen, written };`,
      [text],
    );
    assert.deepEqual(result, { chosen: { ok: target }, written: { ok: null } });
    assert.deepEqual(fs.readFileSync(target), Buffer.from(text, "utf8"));
    assert.deepEqual([...fs.readFileSync(target).subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  });

  // A large file goes out in pieces, each naming the write by the id its
  // first piece answered. A page that reloads mid-way never sends the rest:
  // the host drops what it held, and the older file stays.
  it("drops the pieces of a file the page sent before it reloaded", async () => {
    const target = path.join(profile.home, "Export", "projekt.json");
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, "alt");
    scriptDialogs(profile, [target]);
    const chosen = await session.bridge("plugin:dialog|save", { options: { defaultPath: "projekt.json" } });
    assert.deepEqual(chosen, { ok: target });
    const piece = (options, text) =>
      session.executeAsync(
        `${PAGE_BRIDGE}
        return call('plugin:fs|write_text_file', null, {
          body: new TextEncoder().encode(arguments[2]),
          headers: { 'Content-Type': 'application/octet-stream', path: encodeURIComponent(arguments[0]), options: JSON.stringify(arguments[1]) },
        });`,
        [target, options, text],
      );
    const first = await piece({ piece: "first" }, '{"a":');
    assert.equal(typeof first.ok, "string", JSON.stringify(first));
    assert.deepEqual(await piece({ piece: "next", id: first.ok }, " 1"), { ok: null });

    await session.execute(`window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
    await session.waitFor(`return !window.__beforeReload && document.readyState === "complete";`, { timeoutMs: 30000 });
    assert.deepEqual(await piece({ piece: "last", id: first.ok }, "}"), {
      error: `Datei konnte nicht geschrieben werden '${target}': das Schreiben wurde nicht begonnen oder schon abgebrochen`,
    });
    assert.equal(fs.readFileSync(target, "utf8"), "alt");
    assert.deepEqual(fs.readdirSync(path.dirname(target)).filter((name) => name.startsWith("projekt") || name.startsWith(".projekt")), ["projekt.json"]);
  });

  it("shows the preview's PDF bytes from an object URL in a frame of the page", async () => {
    const before = await session.screenshot("documents-preview-before");
    assert.ok(shareOfColour(before, PREVIEW_RED) < 0.01, "vor der Vorschau ist nichts Rotes zu sehen");

    const result = await session.executeAsync(
      `${PAGE_BRIDGE}
      const answer = await call('preview_html_pdf', { html: arguments[0] });
      if (!answer.ok) return answer;
      const bytes = Uint8Array.from(answer.ok);
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
      const frame = document.createElement('iframe');
      frame.id = 'documents-e2e-preview';
      frame.title = 'Angebotsvorschau';
      frame.style.cssText = 'position:fixed;inset:20px;width:calc(100% - 40px);height:calc(100% - 40px);z-index:1000;border:1px solid #9ca3af;background:#fff';
      // No load event to wait for: WebKit fires none for a frame showing a PDF.
      frame.src = url;
      document.body.appendChild(frame);
      return { url, head: String.fromCharCode(...bytes.subarray(0, 5)), size: bytes.length };`,
      [PREVIEW_HTML],
    );
    assert.equal(result.head, "%PDF-", JSON.stringify(result));
    assert.match(result.url, /^blob:lasuro:/);

    // The built-in viewer draws the page a moment after the frame has loaded.
    let shot;
    let share = 0;
    for (let attempt = 0; attempt < 40 && share < 0.3; attempt++) {
      await new Promise((resolve) => setTimeout(resolve, 250));
      shot = await session.screenshot("documents-preview");
      share = shareOfColour(shot, PREVIEW_RED);
    }
    assert.ok(share >= 0.3, `die Vorschau zeigt die PDF-Seite (Anteil Rot: ${share.toFixed(3)})`);

    await session.executeAsync(`
      const frame = document.getElementById('documents-e2e-preview');
      URL.revokeObjectURL(frame.src);
      frame.remove();
      return true;`);
  });
});
