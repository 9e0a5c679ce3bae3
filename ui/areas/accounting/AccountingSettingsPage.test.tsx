// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { leaveAnswering } from "../../test/leavingHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { callQuery } from "../../test/testDatabase";
import { getAccountingSettings, getBookingSettings, listExpenseAccounts, saveExpenseAccount } from "./accountingSettings";
import { AccountingSettingsPage, OUTPUT_TAX_NOT_LOADED, SETTINGS_NOT_LOADED } from "./AccountingSettingsPage";

const page = setUpPageTests({ listHeight: 2000 });

const container = () => page.view!.container;
const field = (label: string) => {
  const found = fieldByLabel(container(), label);
  if (!found) throw new Error(`Feld ${label} fehlt`);
  return found;
};

async function openPage() {
  page.view = await render(<AccountingSettingsPage />);
  await waitFor(() => (fieldByLabel(container(), "Kreditoren-Start") as HTMLInputElement | undefined)?.value === "70000");
  await settle();
}

// The shell shows another page and later this one again.
async function reopenPage() {
  page.view!.unmount();
  await openPage();
}

const stored = {
  revenue19: async () => (await getAccountingSettings()).revenue19,
  debtorStart: async () => (await getAccountingSettings()).debtorStart,
  accounts: async () => (await listExpenseAccounts()).map((account) => `${account.accountNumber} ${account.name}`).join(", "),
  outputTax19: async () => (await getBookingSettings())?.outputTax19 ?? "",
};

const QUESTIONS = {
  settings: "Die Änderungen an den Buchhaltungseinstellungen sind noch nicht gespeichert.",
  account: "Die Änderungen an dem neuen Aufwandskonto sind noch nicht gespeichert.",
  outputTax: "Die Änderungen an den Umsatzsteuerkonten sind noch nicht gespeichert.",
};

describe("Konten & SKR: leaving with unsaved entries", () => {
  it("lets the untouched page go, and the page after each card was saved with its own button", async () => {
    await openPage();
    expect(await leaveAnswering(container(), null)).toEqual({ mayLeave: true, questions: [] });

    await typeInto(field("Erlöse 19 %"), "8400");
    await typeInto(field("Debitoren-Start"), "12000");
    await click(buttonByText(container(), "Speichern"));
    await waitFor(() => container().textContent?.includes("Buchhaltungseinstellungen gespeichert."));
    await typeInto(field("Kontonummer"), "4930");
    await typeInto(field("Bezeichnung"), "Bürobedarf");
    await click(buttonByText(container(), "Hinzufügen"));
    await waitFor(() => container().textContent?.includes("Aufwandskonto gespeichert."));
    await typeInto(field("19 %"), "1776");
    await click(container().querySelector("#outputTaxAccountsCard button.primary-button"));
    await waitFor(() => container().textContent?.includes("Umsatzsteuerkonten gespeichert."));
    expect(await leaveAnswering(container(), null)).toEqual({ mayLeave: true, questions: [] });

    // Loaded again, the stored values are the new starting point.
    await reopenPage();
    expect(await leaveAnswering(container(), null)).toEqual({ mayLeave: true, questions: [] });
    expect([await stored.revenue19(), await stored.debtorStart(), await stored.accounts(), await stored.outputTax19()]).toEqual([
      "8400",
      12000,
      "4930 Bürobedarf",
      "1776",
    ]);
  });

  // Per card: what is typed, the question it asks and how its stored value is read.
  const cards = {
    settings: { entries: [["Erlöse 19 %", "8400"]], question: QUESTIONS.settings, read: stored.revenue19, saved: "8400" },
    account: {
      entries: [
        ["Kontonummer", "4910"],
        ["Bezeichnung", "Porto"],
      ],
      question: QUESTIONS.account,
      read: stored.accounts,
      saved: "4910 Porto",
    },
    outputTax: { entries: [["19 %", "1776"]], question: QUESTIONS.outputTax, read: stored.outputTax19, saved: "1776" },
  } satisfies Record<string, { entries: [string, string][]; question: string; read: () => Promise<unknown>; saved: unknown }>;

  interface LeavingCase {
    what: string;
    card: keyof typeof cards;
    answer: string;
    mayLeave: boolean;
    // Entries other than the card's own, for a save the card refuses.
    entries?: [string, string][];
    message?: string;
  }

  const cases: LeavingCase[] = [];
  for (const card of Object.keys(cards) as (keyof typeof cards)[]) {
    cases.push(
      { what: `${card}: Abbrechen keeps the entries`, card, answer: "Abbrechen", mayLeave: false },
      { what: `${card}: Verwerfen drops them`, card, answer: "Verwerfen", mayLeave: true },
      { what: `${card}: Speichern stores them`, card, answer: "Speichern", mayLeave: true },
    );
  }
  cases.push(
    {
      what: "settings: an unreadable start is refused",
      card: "settings",
      answer: "Speichern",
      mayLeave: false,
      // Text the field cannot read never reaches the form's values.
      entries: [["Debitoren-Start", "zehntausend"]],
      message: "„Debitoren-Start“ ist keine gültige Zahl: „zehntausend“.",
    },
    {
      what: "account: a new account without a name is refused",
      card: "account",
      answer: "Speichern",
      mayLeave: false,
      entries: [["Kontonummer", "4930"]],
      message: "Kontonummer und Bezeichnung sind erforderlich.",
    },
  );

  it.each(cases)("$what", async ({ card, answer, mayLeave, entries: refused, message }) => {
    const { entries, question, read, saved } = cards[card];
    const typed = refused ?? entries;
    await openPage();
    const untouched = await read();
    for (const [label, text] of typed) await typeInto(field(label), text);
    const leaving = await leaveAnswering(container(), answer);
    expect(leaving.questions).toEqual([expect.stringContaining(question)]);
    expect(leaving.mayLeave).toBe(mayLeave);
    const storedNow = await read();
    expect(storedNow).toEqual(answer === "Speichern" && mayLeave ? saved : untouched);
    if (!mayLeave) {
      for (const [label, text] of typed) expect(field(label).value).toBe(text);
      // The refusal stands in the status line of the card whose entries it
      // names; the expense accounts card reports in the settings card's line.
      const cardIndex = { settings: 0, account: 0, outputTax: 2 }[card];
      if (message) expect(container().querySelectorAll(".settings-card")[cardIndex].querySelector('[role="status"]')?.textContent).toBe(message);
    }
    // Coming back shows what is stored, and asks nothing.
    await reopenPage();
    expect(await leaveAnswering(container(), null)).toEqual({ mayLeave: true, questions: [] });
    if (card !== "account") expect(field(entries[0][0]).value).toBe(storedNow);
  });

  it("asks for every card holding entries in turn and stores each through its own save; a failed save keeps the user", async () => {
    await openPage();
    await typeInto(field("Erlöse 7 %"), "8300");
    await typeInto(field("Kontonummer"), "4930");
    await typeInto(field("Bezeichnung"), "Bürobedarf");
    await typeInto(field("7 %"), "1771");
    page.db!.hook = async (command, args, next) => {
      if (/^\s*UPDATE accounting_settings SET output_tax/.test(callQuery({ command, args }))) throw "database is locked";
      return next();
    };
    const failed = await leaveAnswering(container(), "Speichern");
    expect(failed.mayLeave).toBe(false);
    // The card shown last asks first; the first refusal ends the questions.
    expect(failed.questions).toEqual([expect.stringContaining(QUESTIONS.outputTax)]);
    expect(container().textContent).toContain("Umsatzsteuerkonten konnten nicht gespeichert werden: database is locked");
    expect(field("7 %").value).toBe("1771");

    page.db!.hook = null;
    const saved = await leaveAnswering(container(), "Speichern");
    expect(saved.mayLeave).toBe(true);
    expect(saved.questions).toEqual([
      expect.stringContaining(QUESTIONS.outputTax),
      expect.stringContaining(QUESTIONS.account),
      expect.stringContaining(QUESTIONS.settings),
    ]);
    expect((await getAccountingSettings()).revenue7).toBe("8300");
    expect(await stored.accounts()).toBe("4930 Bürobedarf");
    expect((await getBookingSettings())?.outputTax7).toBe("1771");
  });
});

describe("Konten & SKR: message lines", () => {
  it("has the settings card and the expense accounts card report in the one line of the settings card", async () => {
    await openPage();
    const cards = () => [...container().querySelectorAll(".settings-card")];
    const line = (card: Element) => card.querySelector('[role="status"]')?.textContent ?? null;
    expect(cards().map((card) => card.querySelectorAll('[role="status"]').length)).toEqual([1, 0, 1]);

    await typeInto(field("Kontonummer"), "4930");
    await typeInto(field("Bezeichnung"), "Bürobedarf");
    await click(buttonByText(container(), "Hinzufügen"));
    await waitFor(() => line(cards()[0]) === "Aufwandskonto gespeichert.");
    await click(buttonByText(container(), "Speichern"));
    await waitFor(() => line(cards()[0]) === "Buchhaltungseinstellungen gespeichert.");
    await click(buttonByText(container(), "Hinzufügen"));
    await waitFor(() => line(cards()[0]) === "Kontonummer und Bezeichnung sind erforderlich.");
    expect(line(cards()[2])).toBe("");
  });
});

describe("Konten & SKR: a write the database refuses", () => {
  it.each([
    {
      what: "the account mapping",
      statement: /^\s*UPDATE accounting_settings SET chart/,
      act: async () => {
        await typeInto(field("Erlöse 19 %"), "8400");
        await click(buttonByText(container(), "Speichern"));
      },
      message: "Buchhaltungseinstellungen konnten nicht gespeichert werden: database is locked",
    },
    {
      what: "the output-tax accounts",
      statement: /^\s*UPDATE accounting_settings SET output_tax/,
      act: async () => {
        await typeInto(field("19 %"), "1776");
        await click(container().querySelector("#outputTaxAccountsCard button.primary-button"));
      },
      message: "Umsatzsteuerkonten konnten nicht gespeichert werden: database is locked",
    },
    {
      what: "deactivating an expense account",
      statement: /^\s*UPDATE expense_accounts/,
      act: async () => {
        vi.spyOn(window, "confirm").mockReturnValue(true);
        await click(container().querySelector('button[title="Aufwandskonto deaktivieren"]'));
      },
      message: "Aufwandskonto konnte nicht deaktiviert werden: database is locked",
    },
  ])("says so for $what instead of staying silent", async ({ statement, act, message }) => {
    await saveExpenseAccount({ accountNumber: "4930", name: "Bürobedarf" });
    await openPage();
    await waitFor(() => container().querySelector('button[title="Aufwandskonto deaktivieren"]'));
    page.db!.hook = async (command, args, next) => {
      if (statement.test(callQuery({ command, args }))) throw "database is locked";
      return next();
    };
    await act();
    // Cards 1 and 2 report in the first card's line, card 3 in its own.
    const cardOfMessage = message.startsWith("Umsatzsteuerkonten") ? 2 : 0;
    await waitFor(() => container().querySelectorAll(".settings-card")[cardOfMessage].querySelector(".accounting-message")?.textContent === message);
    expect(container().textContent).not.toMatch(/gespeichert\.|deaktiviert\./);
  });
});

describe("Konten & SKR: a load that failed", () => {
  it("never saves the empty form over the stored accounts", async () => {
    const { saveAccountingSettings, saveOutputTaxAccounts, defaultAccountingSettings } = await import("./accountingSettings");
    await saveAccountingSettings({ ...defaultAccountingSettings, revenue19: "8400", inputTax19: "1576" });
    await saveOutputTaxAccounts({ outputTax19: "1776", outputTax7: "1771", outputTax0: "" });
    page.db!.hook = async (command, args, next) => {
      if (/FROM accounting_settings WHERE id = 1/.test(String((args as { query?: string }).query ?? ""))) throw "database is locked";
      return next();
    };
    page.view = await render(<AccountingSettingsPage />);
    await waitFor(() => container().textContent?.includes("Buchhaltungseinstellungen konnten nicht geladen werden: database is locked"));
    page.db!.hook = null;

    await typeInto(field("Erlöse 7 %"), "8300");
    await click(buttonByText(container(), "Speichern"));
    await waitFor(() => container().textContent?.includes(SETTINGS_NOT_LOADED));
    await typeInto(field("7 %"), "1770");
    await click(container().querySelector("#outputTaxAccountsCard button.primary-button"));
    await waitFor(() => container().textContent?.includes(OUTPUT_TAX_NOT_LOADED));
    await settle();
    expect(await getAccountingSettings()).toMatchObject({ revenue19: "8400", revenue7: "", inputTax19: "1576" });
    expect(await getBookingSettings()).toMatchObject({ outputTax19: "1776", outputTax7: "1771" });
  });
});
