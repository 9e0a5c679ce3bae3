// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../test/domHarness";
import { sizeListScrollBoxes } from "../test/listTableHarness";
import { openTestDatabase, type TestDatabase } from "../test/testDatabase";
import type { Customer } from "../areas/customers/customers";
import { newCustomerRecord } from "../areas/customers/newCustomerRecords";
import { createUser } from "../areas/users/users";
import { newLaborRateProfile, saveLaborRateProfile } from "../areas/services/laborRates";
import { newServiceRecord, saveService } from "../areas/services/services";
import { renderPage } from "./AppRoot";
import { idlePageContext } from "./pageContextTestSupport";
import { helpTexts } from "./help";

let t: TestDatabase | null = null;
let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
  t?.dispose();
  t = null;
  sessionStorage.clear();
  vi.restoreAllMocks();
});

const context = idlePageContext();

const backupRow = { path: "/tmp/lasuro-backups/kovarin-20260305-100000-manual.db", bytes: 4096 };

// What a user can read as the name of a control or section: an element's
// whole text, or its title, placeholder or accessible name.
function visibleNames(root: HTMLElement): Set<string> {
  const names = new Set<string>();
  for (const element of root.querySelectorAll("*")) {
    names.add((element.textContent ?? "").trim());
    for (const attribute of ["title", "placeholder", "aria-label"]) {
      const value = element.getAttribute(attribute);
      if (value) names.add(value.trim());
    }
  }
  return names;
}

const quotedNames = (page: string) =>
  helpTexts[page].text.flatMap((paragraph) => [...paragraph.matchAll(/„([^“]*)“/g)].map((match) => match[1]));

// The pages that are built: the names their help puts in quotation marks
// must be the names the page really shows. Some sit behind a first click.
const BUILT_PAGES: Array<[string, string[]]> = [
  ["dashboard", []],
  ["customers", ["Neuer Kunde"]],
  ["backups", []],
  ["userManagement", []],
  ["security", []],
  ["about", []],
  ["laborCalculation", ["Ansatz anlegen"]],
  ["services", ["Leistung anlegen", "Kalkulation"]],
];

describe("help of the built pages", () => {
  it.each(BUILT_PAGES)("%s: every quoted name is shown on the page", async (page, clicks) => {
    t = await openTestDatabase({ migrate: true });
    sessionStorage.setItem(
      "kovarin-user",
      JSON.stringify({ id: "u1", username: "admin", displayName: "Admin", role: "admin", sessionId: "s1" }),
    );
    vi.spyOn(console, "error").mockImplementation(() => {});
    // jsdom lays nothing out: the list tables need a box to show their row.
    sizeListScrollBoxes(600);
    // One row in every list, so that the row buttons are there to be named.
    await createUser({ username: "maler", displayName: "Petra Pinsel", role: "employee", passwordHash: "x" });
    await saveLaborRateProfile({ ...newLaborRateProfile(), name: "Geselle" });
    await saveService({ ...newServiceRecord("1000"), name: "Wand streichen" });
    t.hook = async (command, _args, next) =>
      command === "list_sqlite_backups" ? [backupRow] : next();
    const customer: Customer = { ...newCustomerRecord([]), lastName: "Muster" };
    rendered = await render(<div>{renderPage(page, { ...context, customers: [customer] })}</div>);
    const view = rendered.container;
    await vi.waitFor(() => expect(view.querySelector(".page-heading")).not.toBeNull(), { timeout: 20000 });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50));
    });

    const names = visibleNames(view);
    for (const label of clicks) {
      const button = [...view.querySelectorAll("button")].find((b) => (b.textContent ?? "").trim() === label);
      expect(button, label).toBeDefined();
      await act(async () => button!.click());
      for (const name of visibleNames(view)) names.add(name);
    }
    const missing = quotedNames(page).filter((name) => !names.has(name));
    expect(missing).toEqual([]);
  });
});
