// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../test/domHarness";
import { generalHelpEntry, helpEntryFor, helpTexts } from "./help";
import { navigationItems, settingsNavigationItem, SidebarNav, TopBar } from "./navigation";

const auth = vi.hoisted(() => ({ logout: vi.fn<() => Promise<void>>() }));
vi.mock("../areas/users/auth", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../areas/users/auth")>()),
  logout: auth.logout,
}));

let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
  sessionStorage.clear();
  auth.logout.mockReset();
});

async function show(node: JSX.Element): Promise<HTMLElement> {
  rendered = await render(node);
  return rendered.container;
}

describe("sidebar", () => {
  it("lists the 47 entries in order plus settings, marks exactly the current page and navigates", async () => {
    const onNavigate = vi.fn();
    const view = await show(<SidebarNav page="materialUsage" onNavigate={onNavigate} />);
    const labels = [...view.querySelectorAll("nav .nav-item")].map((b) => b.textContent);
    expect(labels).toHaveLength(47);
    expect(labels.slice(0, 4)).toEqual(["Dashboard", "Kunden", "Angebote", "Projekte"]);
    expect(labels.slice(45)).toEqual(["Auswertungen", "Dokumente"]);
    expect(view.querySelector(".sidebar-bottom .nav-item")?.textContent).toBe("Einstellungen");
    expect([...view.querySelectorAll(".nav-item.active")].map((b) => b.textContent)).toEqual(["Materialverbrauch"]);
    expect(view.querySelector(".brand-mark")?.textContent).toBe("K");

    await act(async () => (view.querySelectorAll("nav .nav-item")[14] as HTMLElement).click());
    expect(onNavigate).toHaveBeenLastCalledWith("finance");
    const conflicts = [...view.querySelectorAll("button")].find((b) => b.textContent === "Bank-ID-Konflikte")!;
    await act(async () => conflicts.click());
    expect(onNavigate).toHaveBeenLastCalledWith("bank-id-conflicts");
  });

  it("shares the icons the way the navigation table says", () => {
    const icon = (id: string) => navigationItems.find((item) => item.id === id)!.icon;
    expect(icon("planning")).toBe(icon("time"));
    expect(icon("materials")).toBe(icon("materialReceipt"));
    expect(icon("materials")).toBe(icon("materialUsage"));
    expect(icon("planning")).not.toBe(icon("materials"));
    expect(new Set(navigationItems.map((item) => item.id)).size).toBe(47);
  });

  it.each<[string | null, string]>([
    [JSON.stringify({ id: "u1", displayName: "Petra Pinsel" }), "Petra Pinsel"],
    [JSON.stringify({ id: "u1" }), "Benutzer"],
    [JSON.stringify({ id: "u1", displayName: "" }), "Benutzer"],
    ["{kein json", "Benutzer"],
    [null, "Benutzer"],
  ])("shows the signed-in user's name for %s", async (stored, name) => {
    if (stored !== null) sessionStorage.setItem("kovarin-user", stored);
    const view = await show(<SidebarNav page="dashboard" onNavigate={() => {}} />);
    expect(view.querySelector(".sidebar-user span")?.textContent).toBe(name);
  });

  it("reloads the view after signing out, and stays when signing out fails", async () => {
    const reload = vi.fn();
    const view = await show(<SidebarNav page="dashboard" onNavigate={() => {}} reload={reload} />);
    const signOut = view.querySelector(".sidebar-user button") as HTMLButtonElement;

    auth.logout.mockRejectedValueOnce(new Error("Wiederherstellungsstatus wird geprüft."));
    await act(async () => signOut.click());
    expect(reload).not.toHaveBeenCalled();

    auth.logout.mockResolvedValueOnce();
    await act(async () => signOut.click());
    expect(auth.logout).toHaveBeenCalledTimes(2);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("top bar: only the help button acts", async () => {
    const onHelp = vi.fn();
    const view = await show(<TopBar onHelp={onHelp} />);
    expect(view.querySelector(".search-box input")?.getAttribute("placeholder")).toBe("Suchen...");
    expect(view.querySelector(".search-box kbd")?.textContent).toBe("Strg K");
    const titles = [...view.querySelectorAll(".top-actions button")].map((b) => b.getAttribute("title"));
    expect(titles).toEqual(["Benachrichtigungen", "Hilfe (F1)", "Profil"]);
    await act(async () => (view.querySelector('button[title="Hilfe (F1)"]') as HTMLElement).click());
    expect(onHelp).toHaveBeenCalledTimes(1);
  });
});

describe("help texts", () => {
  const PARAGRAPHS: Record<number, string[]> = {
    8: ["sales", "projects", "planning", "services", "dataExchange"],
    7: ["dashboard", "customers", "employees", "materials", "laborCalculation", "finance"],
    6: ["equipment", "accounting", "accountingPeriods", "invoiceJournal"],
    5: [
      "accountingSettings", "bookingJournal", "doubleEntryJournal", "backups", "bankCash", "paymentMatching",
      "bankImport", "paymentProposals", "bankReturns", "paymentCases", "suppliers", "userManagement", "security",
      "cashBook", "eInvoiceValidation", "zugferd", "eInvoice", "incomingInvoices", "receivables", "reports",
    ],
    4: [
      "bookingIntegration", "bookingMigration", "outgoingPayments", "sepaValidation", "paymentMigration",
      "bankImportIntegrity", "refundsCredits", "documents",
    ],
    3: ["about"],
    2: ["settings"],
  };
  const WITH_TIP = [
    "dashboard", "customers", "sales", "projects", "employees", "planning", "materials", "services",
    "laborCalculation", "equipment", "dataExchange", "finance", "accounting", "accountingSettings",
    "doubleEntryJournal", "accountingPeriods", "backups", "bankImport", "paymentMigration", "suppliers",
    "receivables", "reports", "documents",
  ];

  it("has the 45 entries with their paragraph counts, closing tips and titles", () => {
    const expectedIds = Object.values(PARAGRAPHS).flat();
    expect(Object.keys(helpTexts).sort()).toEqual([...expectedIds].sort());
    expect(expectedIds).toHaveLength(45);
    const labels = new Map([...navigationItems, settingsNavigationItem].map((item) => [item.id, item.label]));
    for (const [count, ids] of Object.entries(PARAGRAPHS)) {
      for (const id of ids) {
        const entry = helpTexts[id];
        expect(entry.text, id).toHaveLength(Number(count));
        expect(entry.title, id).toBe(`Hilfe – ${labels.get(id)}`);
        const last = entry.text[entry.text.length - 1];
        expect(last.startsWith("Tipp: "), id).toBe(WITH_TIP.includes(id));
        // Quotation marks are the German pair, never straight ones.
        for (const paragraph of entry.text) expect(paragraph, id).not.toMatch(/"/);
      }
    }
  });

  it.each(["time", "materialReceipt", "materialUsage", "bank-id-conflicts", "toString", "irgendwas"])(
    "falls back to the general entry for %s",
    (page) => {
      expect(helpEntryFor(page)).toBe(generalHelpEntry);
    },
  );
});
