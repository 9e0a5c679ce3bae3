// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearSessionUser, createUserWithPassword, login, setClock } from "./auth";
import { listSecurityEvents } from "./loginSecurity";
import { LAST_ADMIN_DEMOTE_TEXT } from "./securitySettings";
import { listUsers } from "./users";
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

function answerPrompts(...answers: Array<string | null>) {
  return vi.spyOn(window, "prompt").mockImplementation(() => (answers.length ? answers.shift()! : null));
}

async function click(container: HTMLElement, label: string, row?: string) {
  const scope = row
    ? [...container.querySelectorAll("tbody tr")].find((tr) => tr.textContent?.includes(row))!
    : container;
  const button = [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === label.trim());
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

    answerPrompts("employee");
    await click(container, "admin", "Chefin");
    await settle(container, () => note(container) !== "");
    expect(note(container)).toBe(LAST_ADMIN_DEMOTE_TEXT);
  });

  it("creates a user through the prompts and shows the refusal of a name that differs only in case", async () => {
    await login("chefin", PASSWORD);
    const container = await show(<UserManagementPage />);

    answerPrompts("maler", "", "chef", PASSWORD);
    await click(container, " Benutzer");
    await settle(container, () => container.querySelectorAll("tbody tr").length === 3);
    expect((await listUsers()).find((u) => u.username === "maler")).toMatchObject({ displayName: "maler", role: "chef" });

    answerPrompts("Maler", "Maler", "employee", PASSWORD);
    await click(container, " Benutzer");
    await settle(container, () => note(container) !== "");
    expect(note(container)).toMatch(/anderer Groß-\/Kleinschreibung/);
    expect(await listUsers()).toHaveLength(3);

    answerPrompts("neu", "neu", "employee", "🎨🎨🎨🎨🎨🎨🎨🎨🎨");
    await click(container, " Benutzer");
    await settle(container, () => note(container) === "Passwort muss mindestens 10 Zeichen lang sein.");
  });

  it("gives other roles no actions, and an idle administrator a signed-out refusal", async () => {
    await login("geselle", PASSWORD);
    let container = await show(<UserManagementPage />);
    expect(container.querySelectorAll(".user-actions").length).toBe(0);
    const prompt = answerPrompts("x");
    await click(container, "admin", "Chefin");
    expect(prompt).not.toHaveBeenCalled();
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

    answerPrompts(PASSWORD, "neues-passwort-1", "anderes-passwort");
    await click(container, " Passwort ändern");
    expect(note(container)).toBe("Neue Passwörter stimmen nicht überein.");

    answerPrompts(PASSWORD, "neues-passwort-1", "neues-passwort-1");
    await click(container, " Passwort ändern");
    await settle(container, () => note(container) === "Passwort geändert.");
    await settle(container, () => container.textContent!.includes("password_changed_argon2id"));
    expect((await listSecurityEvents(1))[0].eventType).toBe("password_changed_argon2id");
  });
});
