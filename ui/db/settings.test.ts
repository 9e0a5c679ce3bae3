import { afterEach, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../test/testDatabase";
import { getDb } from "./database";
import { getSetting, getSettingsMatching, saveSetting } from "./settings";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

const rows = async () => (await getDb()).select("SELECT key, value FROM settings ORDER BY key");

describe("settings store", () => {
  it("holds exactly the sixteen seeded keys, all empty, after the migration run", async () => {
    t = await openTestDatabase({ migrate: true });
    expect(await rows()).toEqual(
      [
        "company_bank_name", "company_bic", "company_city", "company_email", "company_house_number", "company_iban",
        "company_logo_path", "company_name", "company_owner", "company_phone", "company_postal_code",
        "company_street", "company_tax_number", "company_vat_id", "company_website", "footer_text",
      ].map((key) => ({ key, value: "" })),
    );
  });

  it("reads an absent row and an empty row as the default, and a stored text as stored", async () => {
    t = await openTestDatabase({ migrate: true });
    expect(await getSetting("letterhead_mode", "digital")).toBe("digital");
    expect(await getSetting("footer_text", "fallback")).toBe("fallback");
    await saveSetting("footer_text", "Sitz der Firma: Kassel");
    expect(await getSetting("footer_text", "fallback")).toBe("Sitz der Firma: Kassel");
  });

  it("upserts on the key: saving twice leaves one row with the last value", async () => {
    t = await openTestDatabase({ migrate: true });
    await saveSetting("pdf_output_folder", "/home/maler/Rechnungen");
    await saveSetting("pdf_output_folder", "/home/maler/PDF");
    expect(await (await getDb()).select("SELECT value FROM settings WHERE key = 'pdf_output_folder'")).toEqual([
      { value: "/home/maler/PDF" },
    ]);
    const executes = t.calls.filter((c) => c.command === "plugin:sql|execute").slice(-1);
    expect(executes[0].args).toMatchObject({ values: ["pdf_output_folder", "/home/maler/PDF"] });
  });

  it("lists the rows of a key pattern", async () => {
    t = await openTestDatabase({ migrate: true });
    await saveSetting("company_name", "Malerbetrieb Krause");
    const company = await getSettingsMatching("company_%");
    expect(company.size).toBe(15);
    expect(company.get("company_name")).toBe("Malerbetrieb Krause");
    expect(company.has("footer_text")).toBe(false);
  });
});
