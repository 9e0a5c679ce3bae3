// The database of a document benchmark: a firm with letterhead and footer,
// and a bridge that answers the save dialog with a file in the test folder
// and runs export_html_pdf through the real command, off the worker.

import path from "node:path";
import { setFooterText, setLetterheadHtml } from "../ui/documents/documentSettingsStore";
import { seedCompany } from "../ui/test/documentFixtures";
import { invokeNativeAsync } from "../ui/test/nativeCliAsync";
import { openTestDatabase, type TestDatabase } from "../ui/test/testDatabase";

export async function openDocumentExportDatabase(fileName: string): Promise<{ t: TestDatabase; out: string }> {
  const t = await openTestDatabase({ migrate: true });
  await seedCompany();
  await setLetterheadHtml("<div><strong>Malerbetrieb Grün &amp; Söhne</strong></div>");
  await setFooterText("Sparkasse Köln · IBAN DE00 1234 5678 9012");
  const out = path.join(t.root, fileName);
  t.hook = async (command, args, next) => {
    if (command === "plugin:dialog|save") return out;
    if (command === "export_html_pdf") return invokeNativeAsync(command, args, t.env, [out]);
    return next();
  };
  return { t, out };
}
