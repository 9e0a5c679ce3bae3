import { describe, expect, it } from "vitest";
import { matchingReceiptMaterials } from "./materialReceiptList";

const article = (id: string, articleNumber: string, name: string) => ({ id, articleNumber, name, description: "", supplier: "" });

describe("the receipt dialog's material search", () => {
  // Typed on, back and anew, against a fresh filter of the whole list; a
  // catalogue read anew (another list) is searched anew.
  it("answers each text as the whole list's filter would, whatever was typed before", () => {
    const first = [article("a", "991", "Lack"), article("b", "9912", "Farbe"), article("c", "19", "Lasur"), article("d", "A9", "Öl")];
    const second = [article("a", "991", "Lack"), article("e", "99123", "Farbe neu")];
    const steps: [readonly ReturnType<typeof article>[], string][] = [
      [first, "9"], [first, "99"], [first, "991"], [first, "9912"], [first, "99"], [first, " 9 "], [first, "9a"], [first, "a"],
      [first, "la"], [first, "LAS"], [first, ""], [first, "ö"], [second, "ö"], [second, "99"], [second, "9912"], [first, "9912"],
    ];
    for (const [list, search] of steps) {
      const needle = search.trim().toLowerCase();
      const expected = list.filter((entry) => [entry.articleNumber, entry.name, entry.description, entry.supplier].join(" ").toLowerCase().includes(needle));
      expect({ search, ids: matchingReceiptMaterials(list, search).map((entry) => entry.id) }).toEqual({ search, ids: expected.map((entry) => entry.id) });
    }
  });
});
