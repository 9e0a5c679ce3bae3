// Steps through the application's own screens as a user would, shared by the
// end-to-end tests.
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

export async function signIn(session, username, password) {
  await session.waitFor("return !!document.querySelector('.login-card');");
  await session.type(".login-card input", username, 0);
  await session.type(".login-card input[type=password]", password, 0);
  await session.click(".login-card button[type=submit]");
}

export async function navigate(session, label) {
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
