// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { confirmLeavingAll } from "../../components/unsavedChanges";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { getDefaultDocumentTexts, listTextBlocks, saveDefaultDocumentTexts, saveTextBlock } from "../quotes/textBlocks";
import { DefaultTextsCard, TextBlocksCard } from "./settingsTextCards";
import { act } from "react";
import { deferred } from "../../test/deferred";

const page = setUpPageTests();

const container = () => page.view!.container;
const question = () => container().querySelector<HTMLElement>('[role="alertdialog"]');

// Asks as the sidebar would and answers with `answer` when a question comes.
async function leave(answer: string | null): Promise<boolean> {
  let result: Promise<boolean> = Promise.resolve(true);
  await act(async () => {
    result = confirmLeavingAll();
  });
  await settle();
  if (answer === null) {
    expect(question()).toBeNull();
  } else {
    await click(buttonByText(question()!, answer));
    await settle();
  }
  return result;
}

describe("settings text cards: leaving with unsaved texts", () => {
  it("lets go of untouched default texts, and stores typed ones through Speichern", async () => {
    page.view = await render(<DefaultTextsCard />);
    await settle();
    expect(await leave(null)).toBe(true);
    await typeInto(fieldByLabel(container(), "Angebot – Kopftext")!, "Sehr geehrte Damen und Herren,");
    expect(await leave("Abbrechen")).toBe(false);
    expect(await leave("Speichern")).toBe(true);
    expect((await getDefaultDocumentTexts()).quoteHeaderText).toBe("Sehr geehrte Damen und Herren,");
    expect(await leave(null)).toBe(true);
  });

  it("asks before another block replaces an edited one, and a refused save keeps the user there", async () => {
    await saveTextBlock({ id: null, title: "Ausführung", text: "In zwei Wochen" });
    await saveTextBlock({ id: null, title: "Zahlung", text: "Zahlbar sofort" });
    page.view = await render(<TextBlocksCard />);
    await waitFor(() => container().querySelectorAll(".text-block-entry").length === 2);
    const editBlock = async (title: string) => {
      const entry = [...container().querySelectorAll(".text-block-entry")].find((candidate) => candidate.querySelector("strong")?.textContent === title);
      await click(buttonByText(entry!, "Bearbeiten"));
      await settle();
    };
    const titleField = () => fieldByLabel(container(), "Bezeichnung") as HTMLInputElement;

    await editBlock("Ausführung");
    await editBlock("Zahlung");
    expect(question()).toBeNull();
    expect(titleField().value).toBe("Zahlung");
    await typeInto(fieldByLabel(container(), "Text")!, "");
    await editBlock("Ausführung");
    await click(buttonByText(question()!, "Speichern"));
    await settle();
    expect(container().querySelector(".info-box")?.textContent).toBe("Bitte geben Sie Bezeichnung und Text des Textbausteins ein.");
    expect(titleField().value).toBe("Zahlung");
    await typeInto(fieldByLabel(container(), "Text")!, "Zahlbar in 14 Tagen");
    await editBlock("Ausführung");
    await click(buttonByText(question()!, "Speichern"));
    await settle();
    expect(titleField().value).toBe("Ausführung");
    expect((await listTextBlocks()).map((block) => [block.title, block.text]).sort()).toEqual([
      ["Ausführung", "In zwei Wochen"],
      ["Zahlung", "Zahlbar in 14 Tagen"],
    ]);
  });
});

describe("settings text cards: a new text block", () => {
  it("is stored once when save is clicked again while the first save runs", async () => {
    page.view = await render(<TextBlocksCard />);
    await settle();
    const held = deferred<void>();
    page.db!.hook = async (command, args, next) => {
      if (/INSERT INTO text_blocks/.test(JSON.stringify(args))) await held.promise;
      return next();
    };
    await typeInto(fieldByLabel(container(), "Bezeichnung")!, "Ausführungszeit");
    await typeInto(fieldByLabel(container(), "Text")!, "Die Arbeiten dauern etwa zwei Wochen.");
    await click(buttonByText(container(), "Textbaustein speichern"));
    await click(buttonByText(container(), "Textbaustein speichern"));
    held.resolve();
    await waitFor(() => container().querySelector(".info-box")?.textContent === "Textbaustein wurde gespeichert.");
    await settle();
    expect((await listTextBlocks()).map((block) => block.title)).toEqual(["Ausführungszeit"]);
    expect(container().querySelectorAll(".text-block-entry")).toHaveLength(1);
  });
});

describe("settings text cards: stored default texts that could not be read", () => {
  const stored = { quoteHeaderText: "Sehr geehrte Damen und Herren,", quoteClosingText: "Mit freundlichen Grüßen", invoiceHeaderText: "Vielen Dank für Ihren Auftrag.", invoiceClosingText: "Zahlbar ohne Abzug." };

  it("offers no save over texts it could not read, and saves normally once they are read", async () => {
    await saveDefaultDocumentTexts(stored);
    let locked = true;
    page.db!.hook = async (command, args, next) => {
      if (locked && command === "plugin:sql|select" && JSON.stringify(args).includes("quote_header_text")) throw new Error("database is locked");
      return next();
    };
    page.view = await render(<DefaultTextsCard />);
    await waitFor(() => (container().querySelector(".muted")?.textContent ?? "").startsWith("Standardtexte konnten nicht geladen werden"));
    const saveButton = () => buttonByText(container(), "Standardtexte speichern") as HTMLButtonElement;
    expect(saveButton().disabled).toBe(true);
    await typeInto(fieldByLabel(container(), "Rechnung – Kopftext")!, "Neu");
    await click(saveButton());
    await settle();
    expect(await leave(null)).toBe(true);
    locked = false;
    expect(await getDefaultDocumentTexts()).toEqual(stored);

    page.view!.unmount();
    page.view = await render(<DefaultTextsCard />);
    await waitFor(() => (fieldByLabel(container(), "Angebot – Kopftext") as HTMLTextAreaElement).value === stored.quoteHeaderText);
    await typeInto(fieldByLabel(container(), "Rechnung – Kopftext")!, "Neu");
    await click(saveButton());
    await settle();
    expect(await getDefaultDocumentTexts()).toEqual({ ...stored, invoiceHeaderText: "Neu" });
  });
});
