import { afterEach, describe, expect, it } from "vitest";
import { setInvokeImplementation, type InvokeArgs } from "../db/bridge";
import {
  getPrinterOptions,
  listPrinters,
  loadPrinterOptions,
  parsePrinterOptions,
  printHtml,
  printPdf,
} from "./printerCommands";

interface Sent {
  command: string;
  args: InvokeArgs;
}

// A host that records every command and answers with `answer` or fails with it.
function fakeHost(answer: (command: string) => unknown): Sent[] {
  const sent: Sent[] = [];
  setInvokeImplementation(async (command, args) => {
    sent.push({ command, args });
    const value = answer(command);
    if (value instanceof Failure) throw value.text;
    return value;
  });
  return sent;
}

class Failure {
  constructor(readonly text: string) {}
}

afterEach(() => setInvokeImplementation(null));

describe("printer command wrappers", () => {
  const calls: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    ["list_printers", () => listPrinters(), "list_printers", {}],
    ["get_printer_options", () => getPrinterOptions("Büro_Drucker "), "get_printer_options", { printer: "Büro_Drucker " }],
    [
      "print_html with its defaults",
      () => printHtml("Büro", "<p>x</p>"),
      "print_html",
      { printer: "Büro", html: "<p>x</p>", copies: 1, orientation: "portrait", options: {} },
    ],
    [
      "print_html with every argument",
      () => printHtml("Büro", "<p>x</p>", 3, "landscape", { PageSize: "A4", Duplex: "DuplexNoTumble" }),
      "print_html",
      { printer: "Büro", html: "<p>x</p>", copies: 3, orientation: "landscape", options: { PageSize: "A4", Duplex: "DuplexNoTumble" } },
    ],
    [
      "print_pdf",
      () => printPdf("Büro", "/tmp/a.pdf", 2, "landscape"),
      "print_pdf",
      { printer: "Büro", pdfPath: "/tmp/a.pdf", copies: 2, orientation: "landscape" },
    ],
  ];

  it.each(calls)("%s sends its arguments under the bridge's keys and resolves with the answer", async (_name, call, command, args) => {
    const sent = fakeHost(() => "Antwort");
    await expect(call()).resolves.toBe("Antwort");
    expect(sent).toEqual([{ command, args }]);
  });

  it.each(calls)("%s rejects with the host's German text unchanged", async (_name, call) => {
    fakeHost(() => new Failure("Der Drucker 'Büro_Drucker ' ist in CUPS nicht verfügbar."));
    await expect(call()).rejects.toBe("Der Drucker 'Büro_Drucker ' ist in CUPS nicht verfügbar.");
  });

  it("resolves an empty queue list as an empty list", async () => {
    fakeHost(() => []);
    await expect(listPrinters()).resolves.toEqual([]);
  });
});

describe("parsePrinterOptions", () => {
  it("reads key, label, choices and the starred default of each line, in order", () => {
    const text = [
      "PageSize/Media Size: Letter *A4 Legal",
      "Resolution/Output Resolution: 300dpi *600dpi\r",
      "  Duplex/2-Sided Printing: *None DuplexNoTumble DuplexTumble  ",
      "",
      "ColorModel: Gray *RGB",
    ].join("\n");
    expect(parsePrinterOptions(text)).toEqual([
      {
        name: "PageSize",
        label: "Media Size",
        values: [
          { value: "Letter", isDefault: false },
          { value: "A4", isDefault: true },
          { value: "Legal", isDefault: false },
        ],
        defaultValue: "A4",
      },
      {
        name: "Resolution",
        label: "Output Resolution",
        values: [
          { value: "300dpi", isDefault: false },
          { value: "600dpi", isDefault: true },
        ],
        defaultValue: "600dpi",
      },
      {
        name: "Duplex",
        label: "2-Sided Printing",
        values: [
          { value: "None", isDefault: true },
          { value: "DuplexNoTumble", isDefault: false },
          { value: "DuplexTumble", isDefault: false },
        ],
        defaultValue: "None",
      },
      {
        name: "ColorModel",
        label: "ColorModel",
        values: [
          { value: "Gray", isDefault: false },
          { value: "RGB", isDefault: true },
        ],
        defaultValue: "RGB",
      },
    ]);
  });

  it.each([
    ["a line without a colon", "PageSize A4 Letter", []],
    ["a colon as first character", ": A4", []],
    ["an empty key before the slash", " /Label: A4", []],
    ["a lone star after the colon", "MediaType/Media: *", [{ name: "MediaType", label: "Media", values: [], defaultValue: "" }]],
    ["no starred choice", "InputSlot/Tray: Auto Tray1", [
      { name: "InputSlot", label: "Tray", values: [{ value: "Auto", isDefault: false }, { value: "Tray1", isDefault: false }], defaultValue: "" },
    ]],
    ["two starred choices: the first is the default", "KCEcoprint: *Off *On", [
      { name: "KCEcoprint", label: "KCEcoprint", values: [{ value: "Off", isDefault: true }, { value: "On", isDefault: true }], defaultValue: "Off" },
    ]],
  ])("handles %s", (_name, text, expected) => {
    expect(parsePrinterOptions(text)).toEqual(expected);
  });

  it("keeps a key that occurs twice as two records", () => {
    const options = parsePrinterOptions("Duplex: *None\nDuplex: DuplexTumble");
    expect(options.map((option) => [option.name, option.defaultValue])).toEqual([
      ["Duplex", "None"],
      ["Duplex", ""],
    ]);
  });
});

describe("loadPrinterOptions", () => {
  it("asks the printer's listing and parses it", async () => {
    const sent = fakeHost(() => "PageSize/Media Size: Letter *A4\n");
    const options = await loadPrinterOptions("Büro");
    expect(sent).toEqual([{ command: "get_printer_options", args: { printer: "Büro" } }]);
    expect(options.map((option) => [option.name, option.defaultValue])).toEqual([["PageSize", "A4"]]);
  });

  it("passes the host's failure on", async () => {
    fakeHost(() => new Failure("Kein Drucker ausgewählt."));
    await expect(loadPrinterOptions("")).rejects.toBe("Kein Drucker ausgewählt.");
  });
});
