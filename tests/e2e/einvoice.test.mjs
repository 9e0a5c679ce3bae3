import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { closeCustomerFile, completeSetup, navigate, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import { artifactDir, makeProfile, PAGE_BRIDGE, repoRoot, startApp } from "./webdriver.mjs";

// The e-invoice pages and the hybrid pipeline in the real window: the settings
// saved and their mark hidden by the next edit, the two static pages, and an
// official sample XML rendered by the real XML check and renderer into a
// PDF/A-3b that carries it, judged by a veraPDF stand-in (FAIL, then PASS),
// and a stored invoice saved as e-invoice from its print options dialog.

const SAMPLE_XML = fs.readFileSync(path.join(repoRoot, "tests/native/zugferd_samples/EN16931_Einfach.factur-x.xml"), "utf8");
const HTML = `<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><style>body{font-family:sans-serif}</style></head>
<body><h1>Rechnung 471102</h1><p>Lieferant GmbH &amp; Co. · Lieferantenstraße 20 · 80333 München</p>
<table><tr><td>Trennblätter A4</td><td>20 × 9,90 €</td><td>198,00 €</td></tr></table><p>Gesamt 529,87 €</p></body></html>`;

function buildStubJar(dir) {
  const classes = path.join(dir, "classes");
  fs.mkdirSync(classes, { recursive: true });
  execFileSync("javac", ["-d", classes, path.join(repoRoot, "tests/native/zugferd_verapdf_stub/VeraPdfStub.java")]);
  const jar = path.join(dir, "verapdf.jar");
  execFileSync("jar", ["cfe", jar, "VeraPdfStub", "-C", classes, "VeraPdfStub.class"]);
  return jar;
}

const run = (program, args) => execFileSync(program, args, { encoding: "utf8" });
const pdfText = (file) => run("pdftotext", ["-layout", file, "-"]).replace(/\u00a0/g, " ");

describe("e-invoice pages and hybrid pipeline", () => {
  let profile;
  let session;
  let work;
  let verdict;

  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-einvoice-"));
    const jar = buildStubJar(work);
    // The stand-in reads its verdict from this file on each run.
    verdict = path.join(work, "verdict");
    fs.writeFileSync(verdict, "fail");
    profile = makeProfile();
    session = await startApp(profile, { LASURO_TEST_VERAPDF_JAR: jar, VERAPDF_STUB_FILE: verdict });
    await session.setScriptTimeout(180_000);
    await completeSetup(session);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  it("saves the settings and hides the mark on the next edit", async () => {
    await navigate(session, "E-Rechnung");
    await session.waitForText("Unternehmensdaten");
    await session.execute(
      `${PAGE_FORM_HELPERS}
       const values = { Firmenname: "Malerbetrieb Farbe & Form GmbH", "E-Mail": "info@farbe-form.de", "Straße": "Hauptstraße 12a",
         PLZ: "50667", Ort: "Köln", Steuernummer: "214/5678/9012", "USt-IdNr.": "DE123456789",
         IBAN: "DE89 3704 0044 0532 0130 00", BIC: "COBADEFFXXX", Bank: "Commerzbank" };
       for (const [label, value] of Object.entries(values)) setValue(field(document, label), value);
       button(document, "Speichern").click(); return true;`,
    );
    await session.waitFor(`return document.querySelector(".saved-note")?.textContent === "gespeichert";`);
    await session.screenshot("einvoice-settings");
    const stored = await session.bridge("plugin:sql|select", {
      db: (await session.bridge("plugin:sql|load", { db: "sqlite:kovarin.db" })).ok,
      query: "SELECT company_name, iban, country_code FROM einvoice_settings WHERE id = 1",
      values: [],
    });
    assert.deepEqual(stored.ok, [
      { company_name: "Malerbetrieb Farbe & Form GmbH", iban: "DE89 3704 0044 0532 0130 00", country_code: "DE" },
    ]);
    await session.execute(`${PAGE_FORM_HELPERS} setValue(field(document, "Ort"), "Köln-Deutz"); return true;`);
    assert.equal(await session.execute(`return document.querySelector(".saved-note");`), null);

    // The unsaved edit is asked about when the sidebar leaves; Verwerfen drops it.
    await session.clickText(".sidebar .nav-item", "ZUGFeRD / Factur-X");
    await session.waitFor(`return !!document.querySelector('[role="alertdialog"]');`);
    assert.match(
      await session.execute(`return document.querySelector('[role="alertdialog"]').textContent;`),
      /Die Änderungen an den E-Rechnungs-Einstellungen sind noch nicht gespeichert\./,
    );
    await session.clickText('[role="alertdialog"] button', "Verwerfen");
    await session.waitFor(`return document.querySelector(".sidebar .nav-item.active")?.textContent.trim() === "ZUGFeRD / Factur-X";`);
    const city = await session.bridge("plugin:sql|select", {
      db: (await session.bridge("plugin:sql|load", { db: "sqlite:kovarin.db" })).ok,
      query: "SELECT city FROM einvoice_settings WHERE id = 1",
      values: [],
    });
    assert.deepEqual(city.ok, [{ city: "Köln" }]);
  });

  it("shows the information page and the check centre", async () => {
    await navigate(session, "ZUGFeRD / Factur-X");
    await session.waitForText("Produktions-Checkliste");
    assert.match(await session.bodyText(), /2\.5\.2[\s\S]*1\.09\.2/);
    await session.screenshot("einvoice-zugferd-info");
    await navigate(session, "E-Rechnungs-Prüfung");
    await session.waitForText("Versandsperre aktiv");
    await session.screenshot("einvoice-validation");
  });

  it("renders a hybrid PDF/A-3b through the real check and renderer", async () => {
    const pdf = path.join(work, "ausgabe", "rechnung.pdf");
    const answer = await session.bridge("create_zugferd_pdfa3", { html: HTML, xml: SAMPLE_XML, outputPdf: pdf, profile: "EN16931" });
    assert.ok(answer.ok, JSON.stringify(answer));
    // The stand-in says FAIL: an answer, not a success, with the PDF kept.
    assert.equal(answer.ok.ok, false);
    assert.match(answer.ok.validation_summary, /^veraPDF: PDF\/A-3b-Prüfung nicht bestanden\.\nFAIL /);
    assert.ok(fs.existsSync(pdf));
    for (const name of ["invoice.html", "factur-x.xml", "factur_x_renderer.py"]) {
      assert.ok(fs.existsSync(path.join(work, "ausgabe", ".kovarin-zugferd", name)), name);
    }

    // qpdf and poppler see the associated data file and the Factur-X metadata.
    run("qpdf", ["--check", pdf]);
    const attachments = run("qpdf", ["--list-attachments", "--verbose", pdf]);
    assert.match(attachments, /^factur-x\.xml -> /);
    assert.match(attachments, /mime type: text\/xml/);
    const detached = path.join(work, "detached.xml");
    run("pdfdetach", ["-save", "1", "-o", detached, pdf]);
    assert.equal(fs.readFileSync(detached, "utf8"), SAMPLE_XML);
    const meta = path.join(work, "meta.xml");
    fs.writeFileSync(meta, run("pdfinfo", ["-meta", pdf]));
    const xpath = (expression) => run("xmllint", ["--xpath", expression, meta]).trim();
    assert.equal(xpath("string(//@*[local-name()='part'])"), "3");
    assert.equal(xpath("string(//*[local-name()='ConformanceLevel'])"), "EN 16931");

    // The same run with veraPDF's PASS is a success.
    fs.writeFileSync(verdict, "pass");
    const passed = await session.bridge("create_zugferd_pdfa3", { html: HTML, xml: SAMPLE_XML, outputPdf: pdf });
    assert.deepEqual(Object.keys(passed.ok).sort(), ["ok", "pdf_path", "renderer_summary", "validation_summary"]);
    assert.equal(passed.ok.ok, true);
    assert.equal(passed.ok.pdf_path, pdf);
    assert.equal(passed.ok.validation_summary, "veraPDF: PDF/A-3b-Prüfung bestanden.");

    fs.mkdirSync(artifactDir, { recursive: true });
    const png = spawnSync("pdftoppm", ["-png", "-r", "60", "-singlefile", pdf, path.join(artifactDir, "einvoice-pdf")]);
    assert.equal(png.status, 0);
  });

  it("refuses a DOCTYPE hidden in UTF-7 or EBCDIC through all three XML checks, quoting no local file", async () => {
    const secret = path.join(work, "geheim.txt");
    fs.writeFileSync(secret, "Geheimnis-4711\n");
    const body = `<!DOCTYPE Betrag [<!ENTITY % datei SYSTEM "file://${secret}"> %datei;]><Betrag>1</Betrag>`;
    const convert = (text, encoding) => execFileSync("iconv", ["-f", "UTF-8", "-t", encoding], { input: text });
    const utf7 = `<?xml version="1.0" encoding="UTF-7"?>\n${convert(body, "UTF-7").toString("latin1")}`;
    const ebcdic = path.join(work, "ebcdic.xml");
    fs.writeFileSync(ebcdic, convert(`<?xml version="1.0" encoding="IBM037"?>\n${body}`, "IBM037"));
    const xsd = path.join(work, "betrag.xsd");
    fs.writeFileSync(xsd, '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="Betrag" type="xs:decimal"/></xs:schema>');
    const refusal = (name) =>
      `XML-Datei ist in der Zeichenkodierung „${name}“ geschrieben und wird nicht geprüft; zulässig sind UTF-8, UTF-16, UTF-32BE, US-ASCII, ISO-8859-1 bis ISO-8859-9, ISO-8859-11, ISO-8859-13, ISO-8859-15, ISO-8859-16, windows-874 und windows-1250 bis windows-1258.`;
    const pdf = path.join(work, "feindlich", "rechnung.pdf");

    const hybrid = await session.bridge("create_zugferd_pdfa3", { html: HTML, xml: utf7, outputPdf: pdf, profile: "EN16931" });
    assert.deepEqual(hybrid, { error: `Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: ${refusal("UTF-7")}` });
    assert.ok(!fs.existsSync(pdf));
    const sepa = await session.bridge("validate_sepa_xsd", { xml: utf7, xsdPath: xsd });
    assert.deepEqual(sepa, { error: refusal("UTF-7") });
    const profileDir = path.join(repoRoot, "resources/zugferd/2.5.2/EN16931");
    const checked = await session.bridge("validate_zugferd_xml", {
      xmlPath: ebcdic,
      schemaPath: path.join(profileDir, "Factur-X_1.09.2_EN16931.xsd"),
      schematronXslPath: path.join(profileDir, "_XSLT_EN16931/FACTUR-X_EN16931.xslt"),
    });
    assert.equal(checked.ok.available, false);
    assert.equal(checked.ok.summary, refusal("IBM037"));
    for (const answer of [hybrid, sepa, checked]) assert.doesNotMatch(JSON.stringify(answer), /Geheimnis/);
  });

  it("saves a stored invoice as ZUGFeRD E-Rechnung from its print options dialog", async () => {
    const stamp = "2026-03-02T08:15:00.000Z";
    // The customer through its page, so that the page's customer list holds it.
    await navigate(session, "Kunden");
    await session.execute(`${PAGE_FORM_HELPERS} button(document, "Neuer Kunde").click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".customer-file");`);
    await session.execute(
      `${PAGE_FORM_HELPERS} const root = document.querySelector(".customer-file");
       for (const [label, value] of Object.entries(arguments[0])) setValue(field(root, label), value);
       button(root, "Speichern").click(); return true;`,
      [{ Vorname: "Erika", Nachname: "<Nord> & Söhne" }],
    );
    const customers = () => session.executeAsync(
      `${PAGE_BRIDGE}
       const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
       return callOk("plugin:sql|select", { db, query: "SELECT id FROM customers", values: [] });`,
    );
    const started = Date.now();
    while ((await customers()).length === 0 && Date.now() - started < 20000) await new Promise((resolve) => setTimeout(resolve, 100));
    const [{ id: customerId }] = await customers();
    await closeCustomerFile(session);
    const setting = (key, value) => ({ query: "INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", values: [key, value] });
    await session.runSql([
      setting("company_name", "Malerbetrieb Farbe & Form GmbH"),
      setting("company_street", "Hauptstraße"),
      setting("company_postal_code", "50667"),
      setting("company_city", "Köln"),
      setting("company_vat_id", "DE123456789"),
      {
        query: `INSERT INTO invoices (id, invoice_number, customer_id, status, title, payment_terms, invoice_date, due_date, vat_rate, created_at, updated_at)
                VALUES ('inv-zf', 1000, $2, 'sent', 'Treppenhaus', '14 Tage ohne Abzug', '2026-03-02', '2026-03-16', 19, $1, $1)`,
        values: [stamp, customerId],
      },
      {
        query: `INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
                VALUES ('inv-zf-1', 'inv-zf', 1, 'Wände streichen', 12.5, 'm²', 20, $1, $1)`,
        values: [stamp],
      },
    ]);
    fs.writeFileSync(verdict, "pass");
    const pdf = path.join(work, "Rechnung-1000.pdf");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdf) + "\n");

    await navigate(session, "Rechnungen");
    await session.waitFor(`return !!document.querySelector('[data-invoice-id="inv-zf"] [aria-label="Rechnung öffnen"]');`);
    await session.click('[data-invoice-id="inv-zf"] [aria-label="Rechnung öffnen"]');
    await session.waitFor(`return !!document.querySelector(".invoice-editor");`);
    const press = (scope, text) =>
      session.execute(
        `${PAGE_FORM_HELPERS} const b = button(${scope}, arguments[0]); if (b.disabled) return false; b.click(); return true;`,
        [text],
      );
    await session.waitFor(`${PAGE_FORM_HELPERS} return !button(document.querySelector(".quote-editor-footer"), "PDF / Drucken").disabled;`);
    assert.equal(await press(`document.querySelector(".quote-editor-footer")`, "PDF / Drucken"), true);
    await session.waitFor(`return !!document.querySelector(".print-options-modal");`);
    await session.waitFor(`${PAGE_FORM_HELPERS} return !button(document.querySelector(".print-options-modal"), "ZUGFeRD E-Rechnung").disabled;`);
    assert.equal(await press(`document.querySelector(".print-options-modal")`, "ZUGFeRD E-Rechnung"), true);
    const editorText = `return document.querySelector(".invoice-editor").textContent`;
    await session.waitFor(`${editorText}.includes("ZUGFeRD E-Rechnung Nr.") || ${editorText.slice(7)}.includes("ZUGFeRD konnte");`, { timeoutMs: 120000 });
    const shown = await session.execute(`${editorText};`);
    assert.ok(shown.includes("ZUGFeRD E-Rechnung Nr. 1000 wurde gespeichert."), shown.slice(0, 600));
    assert.ok(!shown.includes("ZUGFeRD konnte"), shown.slice(0, 600));
    assert.equal(await session.execute(`return !!document.querySelector(".print-options-modal");`), true);

    run("qpdf", ["--check", pdf]);
    const detached = path.join(work, "rechnung-1000.xml");
    run("pdfdetach", ["-save", "1", "-o", detached, pdf]);
    const xml = fs.readFileSync(detached, "utf8");
    const xpath = (expression) => run("xmllint", ["--xpath", expression, detached]).trim();
    assert.equal(xpath("string(//*[local-name()='ExchangedDocument']/*[local-name()='ID'])"), "1000");
    assert.equal(xpath("string(//*[local-name()='BuyerTradeParty']/*[local-name()='Name'])"), "Erika <Nord> & Söhne");
    // 12.5 m² at 20 € plus 19 %.
    assert.equal(xpath("string(//*[local-name()='DuePayableAmount'])"), "297.50");
    assert.match(xml, /<ram:DueDateDateTime><udt:DateTimeString format="102">20260316</);
    assert.match(run("qpdf", ["--list-attachments", "--verbose", pdf]), /^factur-x\.xml -> /);
    assert.match(pdfText(pdf), /297,50/);
  });

  it("refuses an XML that breaks the rules before rendering", async () => {
    const pdf = path.join(work, "falsch", "rechnung.pdf");
    const broken = SAMPLE_XML.replace(/<ram:CityName>[^<]*<\/ram:CityName>/, "<ram:CityName></ram:CityName>");
    const answer = await session.bridge("create_zugferd_pdfa3", { html: HTML, xml: broken, outputPdf: pdf });
    assert.match(answer.error, /^Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: ZUGFeRD-XML-Prüfung nicht bestanden\.\nXSD:/);
    assert.equal(fs.existsSync(pdf), false);
  });
});
