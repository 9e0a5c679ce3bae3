import { searchText } from "../../lib/searchPattern";
import { taskBudget } from "../../lib/nextTask";
import { CATALOGUE_STEP_MS } from "./materialCatalogueParts";
import type { PickerMaterial } from "./pickerMaterials";

// What the pickers' material searches look in: article number, name,
// description and supplier, joined with blanks and lowered. Kept per loaded
// record, so a keystroke over 100,000 articles only compares texts.
const pickerSearchTexts = new WeakMap<SearchableMaterial, string>();

// The fields a picker's search looks in.
export type SearchableMaterial = Pick<PickerMaterial, "articleNumber" | "name" | "description" | "supplier">;

export function pickerSearchText(material: SearchableMaterial): string {
  let text = pickerSearchTexts.get(material);
  if (text === undefined) {
    text = searchText([material.articleNumber, material.name, material.description, material.supplier]);
    pickerSearchTexts.set(material, text);
  }
  return text;
}

// Makes the search texts of a loaded catalogue before the first search needs
// them, in stretches that give the window its turn: made by the first
// keystroke, 100,000 of them held it for half a second. The answer stops it
// (the catalogue was read anew).
export function prepareSearchTexts(materials: readonly SearchableMaterial[]): () => void {
  let stopped = false;
  void (async () => {
    const budget = taskBudget(CATALOGUE_STEP_MS);
    for (let index = 0; index < materials.length && !stopped; index++) {
      pickerSearchText(materials[index]);
      if (index % 1000 === 999 && budget.due()) await budget.turn();
    }
  })();
  return () => {
    stopped = true;
  };
}
