import { afterEach, describe, expect, it } from "vitest";
import { setInvokeImplementation, type InvokeArgs } from "../../db/bridge";
import { createZugferdPdf, zugferdOutcome, type HybridInvoiceResult } from "./zugferdCommands";

describe("createZugferdPdf", () => {
  afterEach(() => setInvokeImplementation(null));

  const answer: HybridInvoiceResult = { ok: true, pdf_path: "/tmp/r.pdf", validation_summary: "v", renderer_summary: "r" };

  it.each([
    [[] as string[], "EN16931"],
    [["BASIC"], "BASIC"],
  ])("passes exactly the four keys (profile %j) and the answer unchanged", async (extra, profile) => {
    const calls: Array<[string, InvokeArgs]> = [];
    setInvokeImplementation(async (command, args) => {
      calls.push([command, args]);
      return answer;
    });
    await expect(createZugferdPdf("<html/>", "<xml/>", "/tmp/r.pdf", ...extra)).resolves.toBe(answer);
    expect(calls).toEqual([["create_zugferd_pdfa3", { html: "<html/>", xml: "<xml/>", outputPdf: "/tmp/r.pdf", profile }]]);
  });

  it("rejects with the failure text", async () => {
    setInvokeImplementation(async () => {
      throw "Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: x";
    });
    await expect(createZugferdPdf("a", "b", "c")).rejects.toBe("Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: x");
  });

  it("never shows a failed archive check as success", () => {
    const failed = { ...answer, ok: false, validation_summary: "veraPDF: PDF/A-3b-Prüfung nicht bestanden.\nFAIL /tmp/r.pdf" };
    expect(zugferdOutcome(failed)).toEqual({
      success: false,
      message: "veraPDF: PDF/A-3b-Prüfung nicht bestanden.",
      details: "veraPDF: PDF/A-3b-Prüfung nicht bestanden.\nFAIL /tmp/r.pdf",
    });
    expect(zugferdOutcome(answer)).toEqual({ success: true, message: "v", details: "r" });
  });
});
