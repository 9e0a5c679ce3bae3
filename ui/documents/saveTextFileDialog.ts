import { saveFileDialog, writeTextFile } from "./fileExchange";

// The one way a user-chosen text file (CSV, XML, JSON) is saved. The dialog
// proposes the bare file name; unlike PDFs it does not start in the PDF folder.
export async function saveTextFileDialog(
  fileName: string,
  text: string,
  extension: string,
  filterName: string,
): Promise<boolean> {
  const path = await saveFileDialog({ defaultPath: fileName, filters: [{ name: filterName, extensions: [extension] }] });
  if (path === null) return false;
  await writeTextFile(path, text);
  return true;
}
