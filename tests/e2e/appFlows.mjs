// Steps through the application's own screens as a user would, shared by the
// end-to-end tests.
import fs from "node:fs";
import path from "node:path";
import { startCupsServer } from "./cups.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

export const ADMIN = { username: "admin", password: "Werkstatt-2026!" };

export const KEY = { F1: "\uE031", ESCAPE: "\uE00C" };

// First start: the setup screen creates the administrator and opens the
// application signed in.
export async function completeSetup(session, { password = ADMIN.password } = {}) {
  await session.waitForText("Lasuro-Ruvuva einrichten");
  await session.type(".setup-card input[type=password]", password, 0);
  await session.type(".setup-card input[type=password]", password, 1);
  await session.click(".setup-card button[type=submit]");
  await waitForDashboard(session);
}

export async function waitForDashboard(session) {
  await session.waitFor("return !!document.querySelector('.sidebar') && !!document.querySelector('.page-heading');", {
    timeoutMs: 30000,
  });
}

// After a start or reload: signs the administrator in when the login shows
// (a session may survive a reload), then waits for the dashboard.
export async function reachDashboard(session) {
  const shown = await session.waitFor(
    `return document.querySelector(".login-card input") ? "login" : document.querySelector(".sidebar") ? "app" : false;`,
    { timeoutMs: 30000 },
  );
  if (shown === "login") await signIn(session, ADMIN.username, ADMIN.password);
  await waitForDashboard(session);
}

export async function signIn(session, username, password) {
  await session.waitFor("return !!document.querySelector('.login-card');");
  await session.type(".login-card input", username, 0);
  await session.type(".login-card input[type=password]", password, 0);
  await session.click(".login-card button[type=submit]");
}

export async function navigate(session, label) {
  // A dialog still open (or still closing) would take the click.
  await session.waitFor(`return !document.querySelector(".modal-backdrop");`);
  await session.clickText(".sidebar .nav-item", label);
  await session.waitFor(
    `return [...document.querySelectorAll('.sidebar .nav-item.active')].some((e) => e.textContent.trim() === ${JSON.stringify(label)});`,
  );
}

// Answers the page's window.prompt calls in order, and its confirm calls with
// true, for the next actions.
export async function scriptPrompts(session, answers) {
  await session.execute(
    `window.__promptAnswers = arguments[0].slice(); window.prompt = () => window.__promptAnswers.shift() ?? null; window.confirm = () => true;`,
    [answers],
  );
}

// In-page helpers of the form tests: set a control's value the way React
// notices it, find a field by its label's own text, a button by its text.
export const PAGE_FORM_HELPERS = `
  function setValue(control, value) {
    const proto = Object.getPrototypeOf(control);
    Object.getOwnPropertyDescriptor(proto, "value").set.call(control, value);
    control.dispatchEvent(new Event(control.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
  }
  function field(root, label) {
    const found = [...root.querySelectorAll("label")].find((l) =>
      [...l.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("").trim() === label);
    if (!found) throw new Error("Feld fehlt: " + label);
    return found.querySelector("input, select, textarea");
  }
  function button(root, text) {
    const found = [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
    if (!found) throw new Error("Knopf fehlt: " + text);
    return found;
  }
`;

// The form tests' three moves in the page: run a script with the helpers
// above (and a test's own, `extra`), press a button in a scope, fill fields
// of a scope by their labels.
export function pageFormActions(extra = "") {
  const helpers = `${PAGE_FORM_HELPERS}${extra}`;
  const run = (session, body, args = []) => session.execute(`${helpers} ${body}`, args);
  const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
  const fill = (session, scope, values) =>
    run(session, `const root = ${scope}; for (const [k, v] of Object.entries(arguments[0])) setValue(field(root, k), v); return true;`, [values]);
  return { run, press, fill };
}

// Waits until the element of `selector` reads exactly `text`; a timeout names
// what it read instead.
export async function waitForText(session, selector, text, timeoutMs = 30000) {
  try {
    await session.waitFor(`return document.querySelector(${JSON.stringify(selector)})?.textContent === ${JSON.stringify(text)};`, { timeoutMs });
  } catch (error) {
    const shown = await session.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? "";`);
    throw new Error(`${error.message}; shown: ${shown}`);
  }
}

// Chooses a file as a user would, with WebDriver's Element Send Keys on the
// file input found by `selector`. This WebKitWebDriver refuses inputs it finds
// hidden or whose accept list it checks; the page then gets the same bytes
// through a DataTransfer and the change event the browser would send.
// Answers which of the two ways was taken.
export async function chooseFileInput(session, selector, file) {
  const [element] = await session.findCss(selector);
  if (!element) throw new Error(`Dateiauswahl fehlt: ${selector}`);
  try {
    await session.command("POST", `/element/${element}/value`, { text: file });
    return "send-keys";
  } catch {
    await session.execute(
      `const [selector, name, base64] = arguments;
       const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
       const transfer = new DataTransfer();
       transfer.items.add(new File([bytes], name));
       const input = document.querySelector(selector);
       input.files = transfer.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       return true;`,
      [selector, path.basename(file), fs.readFileSync(file).toString("base64")],
    );
    return "data-transfer";
  }
}

// A fresh profile, the program started on it (printing to a CUPS queue of the
// tests' own scheduler when a queue name is given) and the first set-up done.
// close() stops all of it again.
export async function startSetUpApp({ cupsQueue } = {}) {
  const app = { profile: makeProfile(), session: undefined, cups: undefined };
  app.close = async () => {
    await app.session?.close();
    await app.cups?.stop();
    await app.profile.remove();
  };
  try {
    if (cupsQueue) app.cups = await startCupsServer(cupsQueue);
    app.session = await startApp(app.profile, app.cups ? { CUPS_SERVER: app.cups.address } : {});
    await completeSetup(app.session);
  } catch (error) {
    await app.close();
    throw error;
  }
  return app;
}

// The administrator creates a user with `role` through the users page's form.
export async function createUser(session, { username, displayName, password }, role) {
  await navigate(session, "Benutzer & Rollen");
  await session.clickText(".page-heading button", "Benutzer");
  await session.waitFor("return !!document.querySelector('.user-form-modal');");
  const form = "document.querySelector('.user-form-modal')";
  const { fill, press } = pageFormActions();
  await fill(session, form, {
    Benutzername: username,
    Anzeigename: displayName,
    "Rolle: admin, accounting, approver oder employee": role,
    "Start-Passwort (mindestens 10 Zeichen)": password,
  });
  await press(session, form, "Benutzer anlegen");
  await session.waitFor("return !document.querySelector('.user-form-modal');");
  await session.waitForText(username);
}

// Closes the open customer file once its last save has finished, and waits
// until it is gone. Closing while a save still runs asks about unsaved
// changes, and that question would cover whatever the test clicks next.
export async function closeCustomerFile(session) {
  await session.waitFor(`return !document.querySelector('.customer-file button[type="submit"]')?.disabled;`);
  await session.execute(`document.querySelector(".customer-file .modal-header button").click(); return true;`);
  await session.waitFor(`return !document.querySelector(".customer-file");`);
}

// Script lines that define, for a field inside a scrolling list, `entry`
// (the field), `message` (its refusal below it) and `wholly(element)`:
// whether the element stands wholly inside both the list's box and the
// window, as a user must see a refused field with its message.
export function fieldInViewScript(box, field) {
  return `
    const list = ${box}.getBoundingClientRect();
    const wholly = (element) => {
      const rect = element.getBoundingClientRect();
      return rect.height > 0 && rect.top >= list.top - 1 && rect.bottom <= list.bottom + 1 && rect.top >= 0 && rect.bottom <= window.innerHeight + 1;
    };
    const entry = ${field};
    const message = entry?.parentElement.querySelector(".field-problem");`;
}
