import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { invokeNative } from "../../test/nativeCli";
import { startCupsTestServer, printedJobText, type CupsTestServer } from "../../test/cupsTestServer";
import { checkPdf } from "../../test/pdfTestSupport";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  buildPostCalculationFigures,
  buildPostCalculationHtml,
  buildWorkPlanData,
  buildWorkPlanHtml,
  postCalculationFileName,
  savePostCalculationPdf,
  saveWorkPlanPdf,
  workPlanFileName,
  timeEntryFigures,
  type PostCalculationInput,
  type WorkPlanInput,
} from "./projectReports";

const MATERIALS = [
  { id: "m-farbe", name: "Dispersionsfarbe", unit: "l" },
  { id: "m-vlies", name: "Malervlies", unit: "m²" },
];

function postCalculation(overrides: Partial<PostCalculationInput> = {}): PostCalculationInput {
  return {
    project: { projectNumber: 1012, title: "Fassade", quoteNumber: null },
    customer: { company: "", firstName: "Anna", lastName: "Berg" },
    plannedHours: 0,
    plannedMaterials: [],
    materialUsages: [],
    materials: MATERIALS,
    timeEntries: [],
    invoiceItems: [],
    ...overrides,
  };
}

// The tables of the report as text, one cell per entry.
function tableCells(html: string, heading: string): string[][] {
  const part = html.split(`<h2>${heading}</h2>`)[1].split("</table>")[0];
  const body = part.split("<tbody>")[1] ?? "";
  return [...body.matchAll(/<tr>(.*?)<\/tr>/g)].map((row) => [...row[1].matchAll(/<td>(.*?)<\/td>/g)].map((cell) => cell[1]));
}

describe("post-calculation figures", () => {
  it("a project without quote, usages or invoices shows zero figures and an empty material table", () => {
    const figures = buildPostCalculationFigures(postCalculation());
    expect(figures).toMatchObject({ projectNumber: "1012", customerName: "Anna Berg", plannedHours: 0, materials: [], margin: 0, revenue: 0 });
    expect(figures.quoteNumber).toBeUndefined();
    const html = buildPostCalculationHtml(figures, new Date(2025, 2, 5, 14, 7));
    expect(tableCells(html, "Arbeitszeit")).toEqual([["0 Std. 00 Min.", "0 Std. 00 Min.", "0 Std. 00 Min."]]);
    expect(tableCells(html, "Materialverbrauch")).toEqual([]);
    expect(html).toContain("Marge: 0.00 %");
    expect(html).toContain("Angebot: -");
    expect(html).toContain("Erstellt: 05.03.25, 14:07");
  });

  it("subtracts in exact units: no '-0.00' and no '-0 Std. 00 Min.' from binary sums", () => {
    const figures = buildPostCalculationFigures(
      postCalculation({
        // 0.1 + 0.2 planned hours against 18 minutes worked; 0.1 + 0.2 l planned against 0.3 l used.
        plannedHours: 0.1 + 0.2,
        timeEntries: [{ workMinutes: 18, laborCost: 0 }],
        plannedMaterials: [
          { materialId: "m-farbe", plannedQuantity: 0.1 },
          { materialId: "m-farbe", plannedQuantity: 0.2 },
        ],
        materialUsages: [{ materialId: "m-farbe", quantity: 0.3, costPrice: 0.1 }],
        invoiceItems: [{ quantity: 0.1, unitPrice: 0.1 }, { quantity: 1, unitPrice: 0.03 }],
      }),
    );
    const html = buildPostCalculationHtml(figures);
    expect(tableCells(html, "Arbeitszeit")[0][2]).toBe("0 Std. 00 Min.");
    expect(tableCells(html, "Materialverbrauch")[0]).toEqual(["Dispersionsfarbe", "l", "0.30", "0.30", "0.00", "0,03\u00a0€"]);
    // Revenue 0,01 + 0,03 = 0,04; costs 0,03: the result is exact.
    expect(figures).toMatchObject({ revenue: 0.04, totalCost: 0.03, profit: 0.01, margin: 25 });
    expect(html).not.toMatch(/-0[.,]00|-0 Std/);
  });

  it("orders material rows planned first, prices a row at its first usage and each usage at its own price", () => {
    const figures = buildPostCalculationFigures(
      postCalculation({
        plannedMaterials: [{ materialId: "m-vlies", plannedQuantity: 10 }],
        materialUsages: [
          { materialId: "m-farbe", quantity: 1, costPrice: 3 },
          { materialId: "m-vlies", quantity: 12.5, costPrice: 1 },
          { materialId: "m-farbe", quantity: 1, costPrice: 2 },
          { materialId: "m-weg", quantity: 2, costPrice: 1.5 },
        ],
      }),
    );
    expect(figures.materials.map((row) => [row.name, row.unit, row.planned, row.actual, row.price])).toEqual([
      ["Malervlies", "m²", 10, 12.5, 1],
      ["Dispersionsfarbe", "l", 0, 2, 3],
      ["Unbekannt", "", 0, 2, 1.5],
    ]);
    const html = buildPostCalculationHtml(figures);
    expect(tableCells(html, "Materialverbrauch")[0].slice(2, 5)).toEqual(["10.00", "12.50", "-2.50"]);
    // Row prices: 12,50 + 6 + 3 = 21,50; usages at their own prices: 12,50 + 3 + 2 + 3 = 20,50.
    expect(figures.materialCost).toBe(21.5);
    expect(figures.totalCost).toBe(20.5);
  });

  it("takes minutes and labour cost of the time entries from the hour rules", () => {
    const entries = [
      { employeeId: "e-1", startTime: "08:00", endTime: "16:30", breakMinutes: 30 },
      { employeeId: "e-2", startTime: "08:00", endTime: "08:18", breakMinutes: 0 },
      { employeeId: "e-1", startTime: "8 Uhr", endTime: "09:00", breakMinutes: 0 },
    ];
    const employees = [
      { id: "e-1", laborRateProfileId: "lr-1" },
      { id: "e-2", laborRateProfileId: null },
    ];
    const figures = timeEntryFigures(entries, employees, [{ id: "lr-1", laborCostHourly: 30, overheadCostHourly: 12.5 }]);
    expect(figures).toEqual([
      { workMinutes: 480, laborCost: 340 },
      { workMinutes: 18, laborCost: 0 },
      { workMinutes: 0, laborCost: 0 },
    ]);
    const result = buildPostCalculationFigures(postCalculation({ plannedHours: 0.1 + 0.2 + 8, timeEntries: figures }));
    expect(tableCells(buildPostCalculationHtml(result), "Arbeitszeit")).toEqual([["8 Std. 18 Min.", "8 Std. 18 Min.", "0 Std. 00 Min."]]);
  });

  it("counts credit and cancellation items against the revenue and adds labour to the costs", () => {
    const figures = buildPostCalculationFigures(
      postCalculation({
        project: { projectNumber: 7, title: "X", quoteNumber: 1003 },
        plannedHours: 7.5,
        timeEntries: [
          { workMinutes: 480, laborCost: 320.004 },
          { workMinutes: 45, laborCost: 0 },
        ],
        invoiceItems: [
          { quantity: 10, unitPrice: 100 },
          { quantity: 2, unitPrice: -100 },
        ],
      }),
    );
    expect(figures).toMatchObject({ quoteNumber: "1003", actualHours: 8.75, laborCost: 320, totalCost: 320, revenue: 800, profit: 480, margin: 60 });
    const html = buildPostCalculationHtml(figures);
    expect(tableCells(html, "Arbeitszeit")).toEqual([["7 Std. 30 Min.", "8 Std. 45 Min.", "-1 Std. 15 Min."]]);
    expect(html).toContain("Angebot: 1003");
  });

  it("escapes every inserted text", () => {
    const html = buildPostCalculationHtml(
      buildPostCalculationFigures(
        postCalculation({
          project: { projectNumber: 1, title: "<b>Nord & Süd</b>", quoteNumber: null },
          customer: { company: '"Maler" <GmbH>', firstName: "", lastName: "" },
          materials: [{ id: "m-x", name: "<i>Lack</i>", unit: "<l>" }],
          materialUsages: [{ materialId: "m-x", quantity: 1, costPrice: 1 }],
        }),
      ),
    );
    expect(html).toContain("&lt;b&gt;Nord &amp; Süd&lt;/b&gt;");
    expect(html).toContain("Kunde: &quot;Maler&quot; &lt;GmbH&gt;");
    expect(html).toContain("<td>&lt;i&gt;Lack&lt;/i&gt;</td><td>&lt;l&gt;</td>");
    expect(html).not.toMatch(/<b>Nord|<i>Lack|<GmbH>/);
  });
});

function workPlan(overrides: Partial<WorkPlanInput> = {}): WorkPlanInput {
  return {
    project: { projectNumber: 1012, title: "Fassade", siteAddressId: null },
    customer: { company: "Haus AG", firstName: "", lastName: "", street: "Ring", houseNumber: "4", postalCode: "50667", city: "Köln" },
    customerAddresses: [{ id: "a-site", street: "Baustraße", houseNumber: "9", postalCode: "50670", city: "Köln" }],
    tasks: [],
    ...overrides,
  };
}

describe("work plan", () => {
  it.each([
    ["the site address the project names", "a-site", "Baustraße 9, 50670 Köln"],
    ["the customer's address without a site", null, "Ring 4, 50667 Köln"],
    ["the customer's address for a site not among the loaded ones", "a-gone", "Ring 4, 50667 Köln"],
  ])("writes the site line from %s", (_case, siteAddressId, line) => {
    expect(buildWorkPlanData(workPlan({ project: { projectNumber: 1, title: "T", siteAddressId } })).siteAddress).toBe(line);
  });

  it("writes '—' for a customer without any address", () => {
    const data = buildWorkPlanData(workPlan({ customer: { company: "", firstName: "", lastName: "", street: " ", houseNumber: "", postalCode: "", city: "" } }));
    expect(data).toMatchObject({ siteAddress: "—", customerName: "—" });
  });

  it("prints done tasks checked, an empty title as 'Arbeitsschritt', German hours and their total", () => {
    const html = buildWorkPlanHtml(
      buildWorkPlanData(
        workPlan({
          tasks: [
            { title: "Grundieren", description: "Zeile 1\nZeile <2>", plannedHours: 7.5, done: true },
            { title: "", description: "", plannedHours: 0.25, done: false },
          ],
        }),
      ),
      new Date(2025, 2, 5, 9, 0),
    );
    expect(html).toContain('<div class="check">☑</div><div class="task-title">1. Grundieren</div><div class="task-hours">7,5 Std.</div>');
    expect(html).toContain('<div class="check">☐</div><div class="task-title">2. Arbeitsschritt</div>');
    expect(html).toContain('<div class="task-description">Zeile 1\nZeile &lt;2&gt;</div>');
    expect(html).toContain("Geplante Arbeitszeit gesamt: 7,75 Std.");
    expect(html).toContain("Arbeitsplan erstellt am 05.03.25");
    expect(buildWorkPlanHtml(buildWorkPlanData(workPlan()))).toContain("<p>Keine Arbeitsschritte vorhanden.</p>");
  });

  it("names both files by the project number", () => {
    expect([postCalculationFileName("1012"), workPlanFileName("1012")]).toEqual(["Nachkalkulation-1012.pdf", "Arbeitsplan-1012.pdf"]);
  });
});

describe("both reports through the real converter", () => {
  let t: TestDatabase | null = null;
  const answers: string[] = [];

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    const targets: string[] = [];
    t.hook = async (command, args, next) => {
      if (command === "plugin:dialog|save") {
        const answer = answers.shift() ?? null;
        if (answer) targets.push(answer);
        return answer;
      }
      if (command === "export_html_pdf") return invokeNative(command, args, t!.env, targets);
      return next();
    };
  });
  afterEach(() => {
    t?.dispose();
    t = null;
    answers.length = 0;
  });

  function pdfText(file: string): string {
    const info = checkPdf(file);
    expect(info).toMatch(/^Page size:\s+595\.2\d* x 841\.8\d* pts \(A4\)$/m);
    const folder = path.resolve(__dirname, "..", "..", "..", "test-artifacts", "project-reports");
    fs.mkdirSync(folder, { recursive: true });
    spawnSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", file, path.join(folder, path.basename(file, ".pdf"))]);
    return spawnSync("pdftotext", ["-enc", "UTF-8", "-layout", file, "-"], { encoding: "utf8" }).stdout;
  }

  // The check boxes must come out as the signs, not as empty boxes of a font
  // without them.
  function fontsOf(file: string): string {
    return spawnSync("pdffonts", [file], { encoding: "utf8" }).stdout;
  }

  it("writes the post-calculation and the work plan as readable A4 PDFs", async () => {
    const title = "<b>Nord & Süd</b>";
    const post = path.join(t!.root, postCalculationFileName("1012"));
    answers.push(post);
    const figures = buildPostCalculationFigures(
      postCalculation({
        project: { projectNumber: 1012, title, quoteNumber: 1003 },
        plannedHours: 7.5,
        plannedMaterials: [{ materialId: "m-vlies", plannedQuantity: 10 }],
        materialUsages: [{ materialId: "m-vlies", quantity: 12.5, costPrice: 1.2 }],
        timeEntries: [{ workMinutes: 480, laborCost: 300 }],
        invoiceItems: [{ quantity: 1, unitPrice: 1000 }],
      }),
    );
    expect(await savePostCalculationPdf(postCalculationFileName(figures.projectNumber), buildPostCalculationHtml(figures))).toBe(true);
    const postText = pdfText(post);
    expect(postText).toContain(title);
    expect(postText).toMatch(/Malervlies\s+m²\s+10\.00\s+12\.50\s+-2\.50\s+15,00 €/);
    expect(postText).toMatch(/7 Std\. 30 Min\.\s+8 Std\. 00 Min\.\s+-0 Std\. 30 Min\./);
    expect(postText).toContain("Rohergebnis: 685,00 €");
    expect(postText).toContain("Marge: 68.50 %");

    const plan = path.join(t!.root, workPlanFileName("1012"));
    answers.push(plan);
    const data = buildWorkPlanData(
      workPlan({
        project: { projectNumber: 1012, title, siteAddressId: null },
        tasks: [
          { title: "Gerüst & Abdecken", description: "", plannedHours: 7.5, done: true },
          { title: "Streichen", description: "", plannedHours: 2, done: false },
        ],
      }),
    );
    expect(await saveWorkPlanPdf(workPlanFileName(data.projectNumber), buildWorkPlanHtml(data))).toBe(true);
    const planText = pdfText(plan);
    expect(planText).toContain(title);
    expect(planText).toContain("☑");
    expect(planText).toContain("☐");
    expect(planText).toMatch(/Geplante Arbeitszeit gesamt: 9,5 Std\./);
    expect(fontsOf(plan)).toMatch(/DejaVu/);
  }, 90000);

  describe("on a real CUPS queue", () => {
    let cups: CupsTestServer | null = null;
    beforeAll(async () => {
      cups = await startCupsTestServer("Nachkalkulation_Test");
    }, 60000);
    afterAll(async () => {
      await cups?.stop();
    });

    it("prints the post-calculation as one portrait copy", async () => {
      const html = buildPostCalculationHtml(
        buildPostCalculationFigures(postCalculation({ project: { projectNumber: 1012, title: "<b>Nord & Süd</b>", quoteNumber: null }, plannedHours: 2 })),
      );
      await expect(invokeNative("print_html", { printer: cups!.queue, html, copies: 1, orientation: "portrait", options: {} }, { ...t!.env, CUPS_SERVER: cups!.address })).resolves.toEqual(expect.any(String));
      const job = await printedJobText(cups!.output, /Nachkalkulation/);
      expect(job).toContain("<b>Nord & Süd</b>");
      expect(job).toMatch(/2 Std\. 00 Min\.\s+0 Std\. 00 Min\.\s+2 Std\. 00 Min\./);
    }, 90000);
  });
});
