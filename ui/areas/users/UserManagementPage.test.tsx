// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearSessionUser, createUserWithPassword, login, mustChangePassword, setClock, TEMPORARY_PASSWORD_TOO_SHORT_TEXT, verifyPassword } from "./auth";
import { getLoginUser, listSecurityEvents } from "./loginSecurity";
import { INVALID_ROLE_TEXT, LAST_ADMIN_DEMOTE_TEXT } from "./securitySettings";
import { listUsers } from "./users";
import { confirmLeavingAll } from "../../components/unsavedChanges";
import { fieldByLabel, typeInto } from "../../test/domHarness";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { sizeListScrollBoxes } from "../../test/listTableHarness";
import { SecurityPage } from "./SecurityPage";
import { UserManagementPage } from "./UserManagementPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PASSWORD = "Farbeimer-2026";
let t: TestDatabase;
let now = Date.parse("2026-03-02T08:00:00.000Z");
let unmount: () => void = () => {};

beforeEach(async () => {
  window.sessionStorage.clear();
  sizeListScrollBoxes(2000);
  t = await openTestDatabase();
  now = Date.parse("2026-03-02T08:00:00.000Z");
  setClock(() => now);
  await createUserWithPassword({ username: "chefin", displayName: "Chefin", role: "admin", password: PASSWORD });
  await createUserWithPassword({ username: "geselle", displayName: "Geselle", role: "employee", password: PASSWORD });
});

afterEach(() => {
  unmount();
  unmount = () => {};
  vi.restoreAllMocks();
  setClock(null);
  clearSessionUser();
  t.dispose();
});

async function show(page: JSX.Element) {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(page));
  unmount = () => {
    act(() => root.unmount());
    container.remove();
  };
  await settle(container, () => container.querySelectorAll("tbody tr").length > 0);
  return container;
}

async function settle(container: HTMLElement, check: () => boolean) {
  for (let i = 0; i < 300 && !check(); i += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
  }
  if (!check()) throw new Error(`nicht eingetreten: ${container.textContent}`);
}

const formDialog = (container: HTMLElement) => container.querySelector<HTMLElement>(".user-form-modal");
const formError = (container: HTMLElement) => formDialog(container)?.querySelector(".error-box")?.textContent ?? "";

// Types each entry into the open form's field of that label.
async function fill(container: HTMLElement, entries: Record<string, string>) {
  for (const [label, value] of Object.entries(entries)) {
    const control = fieldByLabel(formDialog(container)!, label);
    if (!control) throw new Error(`Feld fehlt: ${label}`);
    await typeInto(control, value);
  }
}

// Presses the form's button and waits until its action has finished.
async function send(container: HTMLElement, label: string) {
  await click(formDialog(container)!, label);
  await settle(container, () => !formDialog(container)?.querySelector("button[type=submit]:disabled"));
}

async function click(container: HTMLElement, label: string, row?: string) {
  const scope = row
    ? [...container.querySelectorAll("tbody tr")].find((tr) => tr.textContent?.includes(row))!
    : container;
  const button = [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === label.trim() || b.getAttribute("aria-label") === label);
  if (!button) throw new Error(`Schaltfläche fehlt: ${label}`);
  await act(async () => button.click());
}

const note = (container: HTMLElement) => container.querySelector(".einvoice-note")?.textContent ?? "";

describe("user management page", () => {
  it("shows actions to an administrator on other rows only and refuses to demote the last administrator", async () => {
    await login("chefin", PASSWORD);
    const container = await show(<UserManagementPage />);
    const rows = [...container.querySelectorAll("tbody tr")];
    expect(rows.map((r) => r.querySelectorAll(".user-actions button").length)).toEqual([0, 2]);
    // The last sign-in as stored; "–" for a user who never signed in.
    const stored = (await listUsers()).find((u) => u.username === "chefin")?.lastLoginAt;
    expect(stored).toBe("2026-03-02T08:00:00.000Z");
    expect(rows.map((r) => r.querySelectorAll("td")[3].textContent)).toEqual([stored, "–"]);

    await click(container, "admin", "Chefin");
    expect((fieldByLabel(formDialog(container)!, "Neue Rolle: admin, accounting, approver oder employee") as HTMLInputElement).value).toBe("admin");
    await fill(container, { "Neue Rolle: admin, accounting, approver oder employee": "employee" });
    await send(container, "Rolle speichern");
    await settle(container, () => formError(container) !== "");
    expect(formError(container)).toBe(LAST_ADMIN_DEMOTE_TEXT);
    expect((await listUsers()).find((u) => u.username === "chefin")?.role).toBe("admin");
  });

  it("creates a user through the form and shows the refusal of a name that differs only in case", async () => {
    await login("chefin", PASSWORD);
    const container = await show(<UserManagementPage />);
    const masked = () => [...formDialog(container)!.querySelectorAll("input")].map((input) => input.type);

    await click(container, " Benutzer");
    expect(masked()).toEqual(["text", "text", "text", "password"]);
    expect((fieldByLabel(formDialog(container)!, "Rolle: admin, accounting, approver oder employee") as HTMLInputElement).value).toBe("employee");
    await fill(container, { Benutzername: "maler", "Rolle: admin, accounting, approver oder employee": "chef", "Start-Passwort (mindestens 10 Zeichen)": PASSWORD });
    await send(container, "Benutzer anlegen");
    await settle(container, () => container.querySelectorAll("tbody tr").length === 3);
    expect(formDialog(container)).toBeNull();
    expect((await listUsers()).find((u) => u.username === "maler")).toMatchObject({ displayName: "maler", role: "chef" });

    await click(container, " Benutzer");
    await fill(container, { Benutzername: "Maler", Anzeigename: "Maler", "Start-Passwort (mindestens 10 Zeichen)": PASSWORD });
    await send(container, "Benutzer anlegen");
    await settle(container, () => formError(container) !== "");
    expect(formError(container)).toMatch(/anderer Groß-\/Kleinschreibung/);
    expect(await listUsers()).toHaveLength(3);

    await fill(container, { Benutzername: "neu", "Start-Passwort (mindestens 10 Zeichen)": "🎨🎨🎨🎨🎨🎨🎨🎨🎨" });
    await send(container, "Benutzer anlegen");
    expect(formError(container)).toBe("Passwort muss mindestens 10 Zeichen lang sein.");
    await fill(container, { Benutzername: "" });
    await send(container, "Benutzer anlegen");
    expect(formError(container)).toBe("Bitte einen Benutzernamen eingeben.");
    expect(await listUsers()).toHaveLength(3);
  });

  it("refuses a user name of only white space and lets a blank display name fall back to the user name", async () => {
    await login("chefin", PASSWORD);
    const container = await show(<UserManagementPage />);
    await click(container, " Benutzer");
    for (const blank of ["   ", "\t", "\u00a0 "]) {
      await fill(container, { Benutzername: blank, "Start-Passwort (mindestens 10 Zeichen)": PASSWORD });
      await send(container, "Benutzer anlegen");
      expect(formError(container)).toBe("Bitte einen Benutzernamen eingeben.");
    }
    expect(await listUsers()).toHaveLength(2);

    // Blanks around the name and the role are not kept: the new user signs
    // in with the name alone and holds the role he was given.
    await fill(container, { Benutzername: " lehrling ", Anzeigename: "   ", "Rolle: admin, accounting, approver oder employee": "accounting " });
    await send(container, "Benutzer anlegen");
    await settle(container, () => container.querySelectorAll("tbody tr").length === 3);
    expect((await listUsers()).find((u) => u.username === "lehrling")).toMatchObject({ displayName: "lehrling", role: "accounting" });
    clearSessionUser();
    await expect(login("lehrling", PASSWORD)).resolves.toMatchObject({ username: "lehrling", role: "accounting" });
  });

  it("gives other roles no actions, and an idle administrator a signed-out refusal", async () => {
    await login("geselle", PASSWORD);
    let container = await show(<UserManagementPage />);
    expect(container.querySelectorAll(".user-actions").length).toBe(0);
    await click(container, "admin", "Chefin");
    expect(formDialog(container)).toBeNull();
    await click(container, " Benutzer");
    await settle(container, () => note(container) !== "");
    expect(note(container)).toBe("Sitzung abgelaufen oder Aktion nicht berechtigt.");
    unmount();

    clearSessionUser();
    await login("chefin", PASSWORD);
    container = await show(<UserManagementPage />);
    now += 31 * 60_000;
    await click(container, " Benutzer");
    await settle(container, () => note(container) !== "");
    expect(note(container)).toBe("Nicht angemeldet oder Sitzung abgelaufen.");
    expect(window.sessionStorage.getItem("kovarin-user")).toBeNull();
  });
});

describe("security page", () => {
  it("changes the own password and lists the event", async () => {
    await login("geselle", PASSWORD);
    const container = await show(<SecurityPage />);
    expect(container.querySelector(".security-cards")?.textContent).toContain("Fehlversuche bis Sperre");

    await click(container, " Passwort ändern");
    expect([...formDialog(container)!.querySelectorAll("input")].map((input) => input.type)).toEqual(["password", "password", "password"]);
    await fill(container, {
      "Aktuelles Passwort": PASSWORD,
      "Neues Passwort (mindestens 10 Zeichen)": "neues-passwort-1",
      "Neues Passwort wiederholen": "anderes-passwort",
    });
    await send(container, "Passwort speichern");
    expect(formError(container)).toBe("Neue Passwörter stimmen nicht überein.");

    await fill(container, { "Neues Passwort wiederholen": "neues-passwort-1" });
    await send(container, "Passwort speichern");
    await settle(container, () => note(container) === "Passwort geändert.");
    expect(formDialog(container)).toBeNull();
    await settle(container, () => container.textContent!.includes("password_changed_argon2id"));
    expect((await listSecurityEvents(1))[0].eventType).toBe("password_changed_argon2id");
  });
});

// Every form of the two pages, dropped through its own Abbrechen and through
// the shell's leaving roads: nothing asks while only the prefilled entries
// stand or a password field is still empty.
interface FormCase {
  name: string;
  signedIn: string;
  page: () => JSX.Element;
  open: (container: HTMLElement) => Promise<void>;
  saveLabel: string;
  what: string;
  refused: Record<string, string>;
  refusal: string;
  accepted: Record<string, string>;
  // What the database holds: before, and once the accepted entries are stored.
  stored: () => Promise<unknown>;
  before: unknown;
  after: unknown;
}

const NEW_PASSWORD = "Deckenweiss-2026";

const formCases: FormCase[] = [
  {
    name: "the new user",
    signedIn: "chefin",
    page: () => <UserManagementPage />,
    open: (container) => click(container, " Benutzer"),
    saveLabel: "Benutzer anlegen",
    what: "Benutzer maler",
    refused: { Benutzername: "maler", "Start-Passwort (mindestens 10 Zeichen)": "kurz" },
    refusal: "Passwort muss mindestens 10 Zeichen lang sein.",
    accepted: { Benutzername: "maler", "Start-Passwort (mindestens 10 Zeichen)": NEW_PASSWORD },
    stored: async () => (await listUsers()).map((u) => u.username).sort(),
    before: ["chefin", "geselle"],
    after: ["chefin", "geselle", "maler"],
  },
  {
    name: "a role",
    signedIn: "chefin",
    page: () => <UserManagementPage />,
    open: (container) => click(container, "employee", "Geselle"),
    saveLabel: "Rolle speichern",
    what: "der Rolle von Geselle",
    refused: { "Neue Rolle: admin, accounting, approver oder employee": "chef" },
    refusal: INVALID_ROLE_TEXT,
    accepted: { "Neue Rolle: admin, accounting, approver oder employee": "accounting" },
    stored: async () => (await listUsers()).find((u) => u.username === "geselle")?.role,
    before: "employee",
    after: "accounting",
  },
  {
    name: "a password reset",
    signedIn: "chefin",
    page: () => <UserManagementPage />,
    open: (container) => click(container, "Passwort zurücksetzen", "Geselle"),
    saveLabel: "Passwort zurücksetzen",
    what: "dem Passwort von Geselle",
    refused: { "Temporäres Passwort (mindestens 10 Zeichen)": "kurz" },
    refusal: TEMPORARY_PASSWORD_TOO_SHORT_TEXT,
    accepted: { "Temporäres Passwort (mindestens 10 Zeichen)": NEW_PASSWORD },
    stored: async () => mustChangePassword((await listUsers()).find((u) => u.username === "geselle")),
    before: false,
    after: true,
  },
  {
    name: "the own password",
    signedIn: "geselle",
    page: () => <SecurityPage />,
    open: (container) => click(container, " Passwort ändern"),
    saveLabel: "Passwort speichern",
    what: "Ihrem Passwort",
    refused: { "Aktuelles Passwort": PASSWORD, "Neues Passwort (mindestens 10 Zeichen)": NEW_PASSWORD, "Neues Passwort wiederholen": "Deckenweiss" },
    refusal: "Neue Passwörter stimmen nicht überein.",
    accepted: { "Aktuelles Passwort": PASSWORD, "Neues Passwort (mindestens 10 Zeichen)": NEW_PASSWORD, "Neues Passwort wiederholen": NEW_PASSWORD },
    // The stored hash is the new password's and no longer the old one's.
    stored: async () => {
      const { passwordHash } = (await getLoginUser("geselle"))!;
      if (await verifyPassword(NEW_PASSWORD, passwordHash)) return "neu";
      return (await verifyPassword(PASSWORD, passwordHash)) ? "alt" : "keins";
    },
    before: "alt",
    after: "neu",
  },
];

describe.each([
  ["its Abbrechen button", "close"],
  ["leaving the page", "leave"],
] as const)("user and security forms with entries not sent, dropped through %s", (_, road) => {
  it.each(formCases)("$name: asks; Abbrechen keeps the entries, Verwerfen drops them, Speichern sends them with the form's checks", async (form) => {
    await login(form.signedIn, PASSWORD);
    const container = await show(form.page());
    const question = () => container.querySelector('[role="alertdialog"]');
    const firstLabel = Object.keys(form.accepted)[0];
    const firstField = () => fieldByLabel(formDialog(container)!, firstLabel) as HTMLInputElement;
    const openForm = async () => {
      if (!formDialog(container)) await form.open(container);
      expect(formDialog(container)).not.toBeNull();
    };
    // Resolves whether the form (or the page) may go.
    const drop = async (answer: string | null): Promise<boolean> => {
      let mayGo: Promise<boolean> = Promise.resolve(true);
      if (road === "leave") {
        await act(async () => {
          mayGo = confirmLeavingAll();
        });
      } else await click(formDialog(container)!, "Abbrechen");
      if (answer === null) expect(question()).toBeNull();
      else {
        expect(question()?.textContent).toContain(`Die Änderungen an ${form.what} sind noch nicht gespeichert.`);
        await act(async () => [...question()!.querySelectorAll("button")].find((b) => b.textContent === answer)!.click());
        await settle(container, () => question() === null);
      }
      return road === "leave" ? mayGo : formDialog(container) === null;
    };

    await openForm();
    const prefilled = firstField().value;
    expect(await drop(null)).toBe(true);

    await openForm();
    await fill(container, form.accepted);
    expect(await drop("Abbrechen")).toBe(false);
    expect(firstField().value).toBe(form.accepted[firstLabel]);

    expect(await drop("Verwerfen")).toBe(true);
    expect(await form.stored()).toEqual(form.before);
    if (road === "close") {
      await openForm();
      expect(firstField().value).toBe(prefilled);
    }

    await fill(container, form.refused);
    expect(await drop("Speichern")).toBe(false);
    expect(formDialog(container)).not.toBeNull();
    expect(formError(container)).toBe(form.refusal);
    expect(await form.stored()).toEqual(form.before);

    await fill(container, form.accepted);
    expect(await drop("Speichern")).toBe(true);
    expect(formDialog(container)).toBeNull();
    expect(await form.stored()).toEqual(form.after);
  });
});
