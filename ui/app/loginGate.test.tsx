// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";
import type { TestDatabase } from "../test/testDatabase";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PASSWORD = "Farbeimer-2026";

let t: TestDatabase | null = null;
let cleanup: () => void = () => {};

// A fresh page: module state (restore guard, database handle) starts anew.
async function freshModules() {
  vi.resetModules();
  const testDatabase = await import("../test/testDatabase");
  t = await testDatabase.openTestDatabase();
  const guard = await import("../db/restoreGuard");
  const auth = await import("../areas/users/auth");
  const settings = await import("../areas/users/securitySettings");
  const { LoginGate } = await import("./loginGate");
  const { createRoot } = await import("react-dom/client");

  const mount = async () => {
    const container = document.createElement("div");
    document.body.appendChild(container);
    const root = createRoot(container);
    await act(async () => {
      root.render(<LoginGate>{(user) => <p className="the-app">Anwendung für {user?.username ?? "niemand"}</p>}</LoginGate>);
    });
    cleanup = () => {
      act(() => root.unmount());
      container.remove();
    };
    return container;
  };
  return { t: t!, guard, auth, settings, mount };
}

beforeEach(() => {
  window.sessionStorage.clear();
});

afterEach(() => {
  cleanup();
  cleanup = () => {};
  t?.dispose();
  t = null;
});

async function waitFor(check: () => boolean, what: string) {
  for (let i = 0; i < 400; i += 1) {
    if (check()) return;
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
  }
  throw new Error(`nicht eingetreten: ${what}`);
}

const text = (container: HTMLElement) => container.textContent ?? "";
const inputs = (container: HTMLElement) => [...container.querySelectorAll("input")];
const byPlaceholder = (container: HTMLElement, placeholder: string) =>
  container.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!;

async function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function click(container: HTMLElement, label: string) {
  const button = [...container.querySelectorAll("button")].find((b) => b.textContent?.includes(label));
  if (!button) throw new Error(`Schaltfläche fehlt: ${label}`);
  await act(async () => {
    button.click();
  });
}

describe("login gate start-up", () => {
  it("waits for the pending restore answer instead of failing, then shows the setup", async () => {
    const { t, guard, mount } = await freshModules();
    const answer = deferred<boolean>();
    t.hook = (command, _args, next) => (command === "restore_restart_required_140" ? answer.promise : next());
    guard.markRestoreSyncPending();

    const container = await mount();
    expect(container.querySelector(".login-shell")?.textContent).toBe("Lasuro-Ruvuva wird gestartet …");
    expect(t.calls.filter((c) => c.command === "plugin:sql|execute")).toEqual([]);

    await act(async () => answer.resolve(false));
    await waitFor(() => text(container).includes("Lasuro-Ruvuva einrichten"), "Einrichtung");
  });

  it("shows a failed restore answer with its text and recovers on retry", async () => {
    const { t, guard, mount } = await freshModules();
    const answers: Array<boolean | string> = ["Host antwortet nicht", false];
    t.hook = async (command, _args, next) => {
      if (command !== "restore_restart_required_140") return next();
      const a = answers.shift();
      if (typeof a === "string") throw a;
      return a;
    };
    guard.markRestoreSyncPending();

    const container = await mount();
    await waitFor(() => container.querySelector(".error-box") !== null, "Fehlermeldung");
    expect(text(container)).toContain("Wiederherstellungsstatus konnte nicht geprüft werden.");
    expect(text(container)).not.toContain("wird gestartet");

    await click(container, "Erneut versuchen");
    await waitFor(() => text(container).includes("Lasuro-Ruvuva einrichten"), "Einrichtung nach erneutem Versuch");
    expect(answers).toEqual([]);
  });

  it("opens the database afresh on retry after its first opening failed", async () => {
    const { t, mount } = await freshModules();
    let loads = 0;
    t.hook = async (command, _args, next) => {
      if (command === "plugin:sql|load" && ++loads === 1) throw "unable to open database file";
      return next();
    };
    const container = await mount();
    await waitFor(() => container.querySelector(".error-box") !== null, "Fehlermeldung");
    expect(text(container)).toContain("unable to open database file");

    await click(container, "Erneut versuchen");
    await waitFor(() => text(container).includes("Lasuro-Ruvuva einrichten"), "Einrichtung nach erneutem Versuch");
    expect(loads).toBe(2);
  });

  it("reports a restart-required guard instead of hanging", async () => {
    const { guard, mount } = await freshModules();
    guard.applyRestoreStatusResult({ ok: true, restartRequired: true });
    const container = await mount();
    await waitFor(() => container.querySelector(".error-box") !== null, "Fehlermeldung");
    expect(text(container)).toContain(guard.restoreReasonText("restart-required"));
    expect(container.querySelector("button")?.textContent).toBe("Erneut versuchen");
  });
});

describe("first administrator", () => {
  it("is prefilled, refuses a nine-character password before storing anything, then opens the application", async () => {
    const { t, settings, auth, mount } = await freshModules();
    const container = await mount();
    await waitFor(() => text(container).includes("Lasuro-Ruvuva einrichten"), "Einrichtung");
    const [displayName, username, password, repeat] = inputs(container);
    expect(displayName.value).toBe("Administrator");
    expect(username.value).toBe("admin");

    await type(password, "neun12345");
    await type(repeat, "neun12345");
    await click(container, "Administrator anlegen");
    expect(text(container)).toContain("Das Administrator-Passwort muss mindestens 10 Zeichen haben.");
    const db = await (await import("../db/database")).getDb();
    expect(await db.select("SELECT count(*) AS n FROM app_users")).toEqual([{ n: 0 }]);

    await type(password, PASSWORD);
    await click(container, "Administrator anlegen");
    expect(text(container)).toContain("Die Passwörter stimmen nicht überein.");

    await type(repeat, PASSWORD);
    await click(container, "Administrator anlegen");
    await waitFor(() => container.querySelector(".the-app") !== null, "Anwendung");
    expect(text(container)).toBe("Anwendung für admin");
    expect(await settings.getSecuritySetup()).toEqual({ setupComplete: true, loginRequired: true });
    expect(auth.getSessionUser()).toMatchObject({ username: "admin", role: "admin", displayName: "Administrator" });
    expect(t.calls.some((c) => c.command === "hash_password_argon2id")).toBe(true);
  });
});

describe("sign-in screens", () => {
  async function setUp() {
    const modules = await freshModules();
    await modules.auth.createUserWithPassword({ username: "admin", displayName: "Admin", role: "admin", password: PASSWORD });
    await modules.settings.completeSecuritySetup();
    return modules;
  }

  it("keeps a stored session less than 30 idle minutes and asks again after that", async () => {
    const { auth, mount } = await setUp();
    await auth.login("admin", PASSWORD);
    // The end-to-end clock shift, read from session storage like in the window.
    window.sessionStorage.setItem("lasuro.test.now-offset-ms", String(29 * 60_000));
    let container = await mount();
    await waitFor(() => container.querySelector(".the-app") !== null, "Anwendung");
    cleanup();

    window.sessionStorage.setItem("lasuro.test.now-offset-ms", String(60 * 60_000));
    container = await mount();
    await waitFor(() => text(container).includes("Bitte anmelden"), "Anmeldung");
    expect(auth.getSessionUser()).toBeNull();
  });

  it("words a wrong password, and leads a reset user through the forced change", async () => {
    const { auth, mount } = await setUp();
    const employeeId = await auth.createUserWithPassword({ username: "geselle", displayName: "G", role: "employee", password: PASSWORD });
    await auth.login("admin", PASSWORD);
    await auth.resetPasswordByAdmin(employeeId, "temporaer-123");
    auth.clearSessionUser();

    const container = await mount();
    await waitFor(() => text(container).includes("Bitte anmelden"), "Anmeldung");
    expect(container.querySelector(".login-logo")?.getAttribute("alt")).toBe("Lasuro-Ruvuva");
    await type(byPlaceholder(container, "Benutzername"), "Geselle");
    await type(byPlaceholder(container, "Passwort"), "falsch-falsch");
    await click(container, "Anmelden");
    await waitFor(() => text(container).includes("Benutzername oder Passwort ist falsch."), "Fehltext");

    await type(byPlaceholder(container, "Passwort"), "temporaer-123");
    await click(container, "Anmelden");
    await waitFor(() => text(container).includes("Passwort ändern"), "Passwortwechsel");

    await type(byPlaceholder(container, "Temporäres Passwort"), "falsch-falsch");
    await type(byPlaceholder(container, "Neues Passwort"), "eigenes-passwort");
    await type(byPlaceholder(container, "Neues Passwort wiederholen"), "eigenes-passwort");
    await click(container, "Passwort speichern");
    await waitFor(() => text(container).includes("Aktuelles Passwort ist falsch."), "Fehltext");
    expect(byPlaceholder(container, "Neues Passwort").value).toBe("eigenes-passwort");

    await type(byPlaceholder(container, "Temporäres Passwort"), "temporaer-123");
    await click(container, "Passwort speichern");
    await waitFor(() => container.querySelector(".the-app") !== null, "Anwendung");
    expect(text(container)).toBe("Anwendung für geselle");
  });
});
