import { afterEach, describe, expect, it, vi } from "vitest";
import { setInvokeImplementation, type InvokeArgs, type InvokeOptions } from "../db/bridge";
import { readTextFile, writeTextFileBytes } from "./fileExchange";
import { saveTextFileDialog } from "./saveTextFileDialog";

interface Sent {
  command: string;
  args: InvokeArgs;
  options?: InvokeOptions;
}

// The dialog answers from `dialogAnswers`; a string in `failures` under a
// command's name makes that command fail with it.
function fakeHost(dialogAnswers: Array<string | null>, failures: Record<string, string> = {}): Sent[] {
  const sent: Sent[] = [];
  setInvokeImplementation(async (command, args, options) => {
    sent.push(options === undefined ? { command, args } : { command, args, options });
    if (command in failures) throw failures[command];
    if (command === "plugin:dialog|save") return dialogAnswers.shift() ?? null;
    if (command === "plugin:fs|read_text_file") return new TextEncoder().encode("\uFEFF<p>Grüße</p>");
    return null;
  });
  return sent;
}

afterEach(() => {
  setInvokeImplementation(null);
  vi.unstubAllGlobals();
});

describe("saveTextFileDialog", () => {
  it("proposes the bare file name with one filter and writes the text's exact UTF-8 bytes", async () => {
    const sent = fakeHost(["/home/maler/Export/gute kunden&co.csv"]);
    const text = '\uFEFF"Nr";"Name"\r\n"10001";"Müller"\n';

    await expect(saveTextFileDialog("gute-kunden.csv", text, "csv", "CSV-Datei")).resolves.toBe(true);

    expect(sent.map(({ command, args, options }) => ({ command, args: args instanceof Uint8Array ? "bytes" : args, options }))).toEqual([
      { command: "plugin:dialog|save", args: { options: { defaultPath: "gute-kunden.csv", filters: [{ name: "CSV-Datei", extensions: ["csv"] }] } }, options: undefined },
      {
        command: "plugin:fs|write_text_file",
        args: "bytes",
        options: { headers: { path: "%2Fhome%2Fmaler%2FExport%2Fgute%20kunden%26co.csv", options: "{}" } },
      },
    ]);
    const bytes = sent[1].args as Uint8Array;
    expect(Buffer.from(bytes)).toEqual(Buffer.from(text, "utf8"));
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  });

  it("adds no byte order mark of its own and leaves line ends alone", async () => {
    const sent = fakeHost(["/tmp/sepa.xml"]);
    await saveTextFileDialog("sepa.xml", "<?xml version=\"1.0\"?>\n<Document/>\r\n", "xml", "XML-Datei");
    expect(new TextDecoder().decode(sent[1].args as Uint8Array)).toBe("<?xml version=\"1.0\"?>\n<Document/>\r\n");
    expect((sent[1].args as Uint8Array)[0]).toBe(0x3c);
  });

  it("resolves false and writes nothing when the dialog is cancelled", async () => {
    const sent = fakeHost([null]);
    await expect(saveTextFileDialog("backup.json", "{}", "json", "JSON-Datei")).resolves.toBe(false);
    expect(sent.map((call) => call.command)).toEqual(["plugin:dialog|save"]);
  });

  it.each([
    ["the dialog", "plugin:dialog|save", "Dialog konnte nicht geöffnet werden."],
    ["the write", "plugin:fs|write_text_file", "Zugriff auf den Pfad ist nicht erlaubt: /etc/passwd"],
  ])("passes a failure of %s on unchanged", async (_name, command, message) => {
    fakeHost(["/etc/passwd"], { [command]: message });
    await expect(saveTextFileDialog("a.csv", "x", "csv", "CSV-Datei")).rejects.toBe(message);
  });
});

describe("readTextFile", () => {
  it("decodes the plugin's bytes as UTF-8", async () => {
    const sent = fakeHost([]);
    await expect(readTextFile("/home/maler/kopf.html")).resolves.toBe("<p>Grüße</p>");
    expect(sent).toEqual([{ command: "plugin:fs|read_text_file", args: { path: "/home/maler/kopf.html" }, options: { watchBytes: expect.any(Function), watchOnly: true } }]);
  });

  // The host's answer reaches the page in pieces, each decoded as it comes.
  it("decodes a character split between two pieces of the host's answer", async () => {
    const bytes = new TextEncoder().encode("\uFEFFGrüße");
    const pieces = [bytes.subarray(0, 6), bytes.subarray(6)];
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        const piece = pieces.shift();
        if (piece === undefined) controller.close();
        else controller.enqueue(piece);
      },
    });
    vi.stubGlobal("fetch", async () => new Response(body, { status: 200, headers: { "Content-Type": "application/octet-stream" } }));
    await expect(readTextFile("/home/maler/kopf.html")).resolves.toBe("Grüße");
  });
});

describe("writeTextFileBytes", () => {
  const PIECE = 4 * 1024 * 1024;
  // Each write answers from `answers` in turn: null, or the host's refusal.
  function fakeWrites(answers: Array<string | null>): Array<{ options: string; bytes: Uint8Array }> {
    const writes: Array<{ options: string; bytes: Uint8Array }> = [];
    setInvokeImplementation(async (_command, args, options) => {
      writes.push({ options: options!.headers!.options, bytes: args as Uint8Array });
      const answer = answers.shift() ?? null;
      if (answer !== null) throw answer;
      // As the host: the first piece answers the write's id.
      return options!.headers!.options === '{"piece":"first"}' ? "7" : null;
    });
    return writes;
  }
  const large = Uint8Array.from({ length: 2 * PIECE + 5 }, (_, index) => index % 251);

  it("sends a large file as a first, middle and last piece, which together are its bytes, naming the write by its first piece's id", async () => {
    const writes = fakeWrites([]);
    await writeTextFileBytes("/home/maler/projekt.json", large);
    expect(writes.map((write) => [write.options, write.bytes.length])).toEqual([
      ['{"piece":"first"}', PIECE],
      ['{"piece":"next","id":"7"}', PIECE],
      ['{"piece":"last","id":"7"}', 5],
    ]);
    expect(Buffer.concat(writes.map((write) => write.bytes)).equals(Buffer.from(large))).toBe(true);
  });

  it.each([
    ["the abandon answers", null],
    ["the abandon fails too", "Datei konnte nicht geschrieben werden '/home/maler/projekt.json': das Schreiben wurde nicht begonnen oder schon abgebrochen"],
  ])("stops at a failed piece, abandons the write and passes the failure on unchanged (%s)", async (_case, abandonAnswer) => {
    const refusal = "Datei konnte nicht geschrieben werden '/home/maler/projekt.json': Auf dem Gerät ist kein Speicherplatz mehr verfügbar. Die bisherige Datei blieb unverändert erhalten.";
    const writes = fakeWrites([null, refusal, abandonAnswer]);
    await expect(writeTextFileBytes("/home/maler/projekt.json", large)).rejects.toBe(refusal);
    expect(writes.map((write) => [write.options, write.bytes.length])).toEqual([
      ['{"piece":"first"}', PIECE],
      ['{"piece":"next","id":"7"}', PIECE],
      ['{"piece":"abandon","id":"7"}', 0],
    ]);
  });

  // Without the first piece's answer there is no write to abandon: the host
  // drops what the page never finishes.
  it("abandons nothing when the first piece fails", async () => {
    const refusal = "Datei konnte nicht geschrieben werden '/home/maler/projekt.json': Keine Berechtigung";
    const writes = fakeWrites([refusal]);
    await expect(writeTextFileBytes("/home/maler/projekt.json", large)).rejects.toBe(refusal);
    expect(writes.map((write) => write.options)).toEqual(['{"piece":"first"}']);
  });
});
