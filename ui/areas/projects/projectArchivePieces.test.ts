import { describe, expect, it } from "vitest";
import { indentedArchivePieces, parseArchiveBytes } from "./projectArchivePieces";

const parseArchiveText = (text: string) => parseArchiveBytes(new TextEncoder().encode(text));

// Texts that look like the layout the pieces are cut at, inside strings and
// as keys of nested objects.
const TRICKY = '\n    },\n    {\n  "invoices": [\n  ]';

function invoice(n: number) {
  return {
    id: `i-${n}`,
    title: n === 1 ? TRICKY : `Rechnung ${n}`,
    items: [{ id: `it-${n}`, description: "Wände\nstreichen", measurements: [] }, { id: `it-${n}b`, invoices: [], nested: { invoices: [1] } }],
    audit: [],
  };
}

function archive(invoices: number) {
  return {
    format: "Lasuro-Ruvuva-Project-Archive",
    formatVersion: 1,
    project: { id: "p-1", description: TRICKY },
    tasks: [{ id: "t-1" }],
    quote: null,
    invoices: Array.from({ length: invoices }, (_, n) => invoice(n)),
    documents: [{ id: "d-1", invoices: [] }],
    referencedMasterData: { employees: [], materials: [], services: [] },
  };
}

describe("archive text in pieces", () => {
  it.each([0, 1, 3])("writes exactly JSON.stringify(archive, null, 2) and parses it back as JSON.parse does, with %i invoices", async (count) => {
    const value = archive(count);
    const text = (await indentedArchivePieces(value)).join("");
    expect(text).toBe(JSON.stringify(value, null, 2));
    expect(await parseArchiveText(text)).toEqual(JSON.parse(text));
  });

  it.each([
    ["compact", (value: unknown) => JSON.stringify(value)],
    ["indented by four", (value: unknown) => JSON.stringify(value, null, 4)],
    ["with the list's end cut off", (value: unknown) => JSON.stringify(value, null, 2).replace(/\n {2}\],\n {2}"documents"/, '\n  "documents"')],
  ])("parses a text laid out otherwise (%s) as JSON.parse does, failures included", async (_case, layout) => {
    const text = layout(archive(3));
    let expected: unknown;
    try {
      expected = JSON.parse(text);
    } catch (error) {
      await expect(parseArchiveText(text)).rejects.toThrow(SyntaxError);
      expect(error).toBeInstanceOf(SyntaxError);
      return;
    }
    expect(await parseArchiveText(text)).toEqual(expected);
  });

  // Lists laid out as the writer lays out the top level's invoices, but
  // which JSON.parse does not keep as the archive's invoices.
  const written = (value: unknown) => JSON.stringify(value, null, 2);
  const listOf = (...numbers: number[]) => `"invoices": [\n${numbers.map((n) => `    {\n      "id": "i-${n}",\n      "invoiceNumber": ${n}\n    }`).join(",\n")}\n  ]`;
  it.each([
    ["the top level holding the list twice", written(archive(0)).replace('"invoices": []', `${listOf(7101)},\n  ${listOf(7102)}`), [7102]],
    ["the top level holding it twice, the later one empty", written(archive(0)).replace('"invoices": []', `${listOf(7101, 7103)},\n  "invoices": []`), []],
    ["a list inside the project, two blanks in, beside an empty top-level list", written(archive(0)).replace('"id": "p-1",', `"id": "p-1",\n  ${listOf(7101)},`), []],
    ["a list inside the project, two blanks in, with none at the top level", written({ ...archive(0), invoices: undefined }).replace('"id": "p-1",', `"id": "p-1",\n  ${listOf(7101)},`), undefined],
  ])("reads the invoices JSON.parse keeps where %s", async (_case, text, numbers) => {
    const expected = JSON.parse(text) as { invoices?: Array<{ invoiceNumber: number }> };
    expect(expected.invoices?.map((invoice) => invoice.invoiceNumber)).toEqual(numbers);
    expect(await parseArchiveText(text)).toEqual(expected);
  });
});
