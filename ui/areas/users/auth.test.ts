import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { listSecurityEvents, getMustChangePassword, getSession } from "./loginSecurity";
import { deactivateUser, setUserRole } from "./securitySettings";
import { createUser } from "./users";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  changePassword,
  changePasswordAndClearFlag,
  clearSessionUser,
  createUserWithPassword,
  getSessionUser,
  legacyPasswordHash,
  login,
  logout,
  mustChangePassword,
  NOT_AUTHORIZED_TEXT,
  NOT_SIGNED_IN_TEXT,
  requireSession,
  resetPasswordByAdmin,
  setClock,
  validateSession,
} from "./auth";

let t: TestDatabase;
let now = 0;
const T0 = Date.parse("2026-03-02T08:00:00.000Z");
const MINUTE = 60_000;
const PASSWORD = "Farbeimer-2026";
const SHORT_TEXT = "Passwort muss mindestens 10 Zeichen lang sein.";

beforeEach(async () => {
  t = await openTestDatabase();
  now = T0;
  setClock(() => now);
  clearSessionUser();
});

afterEach(() => {
  setClock(null);
  clearSessionUser();
  t.dispose();
});

async function userRow(username: string) {
  const db = await getDb();
  const [row] = await db.select<Record<string, unknown>>("SELECT * FROM app_users WHERE username = $1", [username]);
  return row;
}

async function eventTypes() {
  return (await listSecurityEvents()).reverse().map((e) => e.eventType);
}

// The legacy scheme written out independently with Node's own digest.
function nodeLegacyHash(password: string, salt: string): string {
  let digest = createHash("sha256").update(`${salt}:${password}`, "utf8").digest();
  for (let i = 0; i < 10_000; i += 1) digest = createHash("sha256").update(digest).digest();
  return digest.toString("hex");
}

async function addLegacyUser(username: string, password: string, salt: string) {
  const id = await createUser({ username, displayName: username, role: "employee", passwordHash: nodeLegacyHash(password, salt) });
  const db = await getDb();
  await db.execute("UPDATE app_users SET password_salt = $1 WHERE id = $2", [salt, id]);
  return id;
}

// Each sign-in here runs Argon2id in the native tool, seconds apiece on a
// busy machine, and a test signs in up to six times.
describe("sign-in", { timeout: 120000 }, () => {
  it("signs in with the name in other letter case and stores the user as stored", async () => {
    await createUserWithPassword({ username: "Meister", displayName: "Max Meister", role: "admin", password: PASSWORD });
    expect(await userRow("Meister")).toMatchObject({ password_algo: "argon2id", password_salt: "" });

    const user = await login("meister", PASSWORD);
    expect(user).toMatchObject({ username: "Meister", displayName: "Max Meister", role: "admin" });
    expect(getSessionUser()).toEqual(user);
    expect(await getSession(user!.sessionId)).toMatchObject({ revokedAt: null, lastSeenAt: "2026-03-02T08:00:00.000Z" });
    expect(await userRow("Meister")).toMatchObject({ last_login_at: "2026-03-02T08:00:00.000Z", failed_attempts: 0 });
    expect(await eventTypes()).toEqual(["login_success"]);
  });

  it("answers null for a wrong name or password and locks on the fifth wrong password", async () => {
    await createUserWithPassword({ username: "anna", displayName: "Anna", role: "employee", password: PASSWORD });
    expect(await login("niemand", PASSWORD)).toBeNull();
    for (let i = 0; i < 5; i += 1) expect(await login("anna", "falsch-falsch")).toBeNull();
    expect(await userRow("anna")).toMatchObject({ failed_attempts: 5, locked_until: "2026-03-02T08:15:00.000Z" });

    // During the lock even the right password is refused, uncounted and unlogged.
    now = T0 + 14 * MINUTE;
    const lockEnd = new Date("2026-03-02T08:15:00.000Z").toLocaleTimeString("de-DE", {
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
    });
    await expect(login("anna", PASSWORD)).rejects.toThrow(`Konto vorübergehend gesperrt bis ${lockEnd}.`);
    expect(await userRow("anna")).toMatchObject({ failed_attempts: 5 });
    expect(await eventTypes()).toEqual(["login_failed", "login_failed", "login_failed", "login_failed", "login_locked"]);

    now = T0 + 16 * MINUTE;
    expect(await login("anna", PASSWORD)).not.toBeNull();
    expect(await userRow("anna")).toMatchObject({ failed_attempts: 0, locked_until: null });
  });

  it("counts parallel attempts one after another and refuses the right password once the fifth has locked", async () => {
    await createUserWithPassword({ username: "admin", displayName: "Admin", role: "admin", password: PASSWORD });
    const attempts = [...Array.from({ length: 11 }, (_, i) => `falsch-${i}-passwort`), PASSWORD];
    const outcomes = await Promise.allSettled(attempts.map((password) => login("admin", password)));

    const lockText = `Konto vorübergehend gesperrt bis ${new Date(T0 + 15 * MINUTE).toLocaleTimeString("de-DE", {
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
    })}.`;
    expect(outcomes.slice(0, 5)).toEqual(Array(5).fill({ status: "fulfilled", value: null }));
    for (const outcome of outcomes.slice(5)) {
      expect(outcome.status).toBe("rejected");
      expect((outcome as PromiseRejectedResult).reason).toEqual(new Error(lockText));
    }
    expect(getSessionUser()).toBeNull();
    expect(await userRow("admin")).toMatchObject({ failed_attempts: 5, locked_until: "2026-03-02T08:15:00.000Z" });
    expect(await eventTypes()).toEqual(["login_failed", "login_failed", "login_failed", "login_failed", "login_locked"]);
    // Attempts during the lock examine no password.
    expect(t.calls.filter((c) => c.command === "verify_password_argon2id")).toHaveLength(5);
  });

  // Whether a name exists must not show in the time of the answer: an unknown
  // or deactivated name costs one Argon2id verification like a wrong password,
  // against a hash with the parameters the application itself writes.
  it.each([
    ["an unknown name", "niemand"],
    ["a deactivated user", "ehemalig"],
    ["a wrong password", "anna"],
  ])("verifies once for %s", async (_label, username) => {
    await createUserWithPassword({ username: "anna", displayName: "Anna", role: "employee", password: PASSWORD });
    const formerId = await createUserWithPassword({ username: "ehemalig", displayName: "E", role: "employee", password: PASSWORD });
    await deactivateUser(formerId);
    const ownParameters = String((await userRow("anna")).password_hash).split("$").slice(0, 4).join("$");
    t.calls.length = 0;

    expect(await login(username, "falsch-falsch")).toBeNull();
    const verifications = t.calls.filter((c) => c.command === "verify_password_argon2id");
    expect(verifications).toHaveLength(1);
    const { password, encoded } = verifications[0].args as { password: string; encoded: string };
    expect(password).toBe("falsch-falsch");
    expect(encoded.startsWith(`${ownParameters}$`)).toBe(true);
    expect(encoded).toMatch(/^\$argon2id\$v=19\$m=\d+,t=\d+,p=\d+\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43}$/);
  });

  it.each([
    ["1,025 letters", "a", 1025, true],
    ["1,025 emoji", "🎨", 1025, true],
    ["1,024 letters", "a", 1024, false],
    ["1,024 emoji in 2,048 UTF-16 units", "🎨", 1024, false],
  ])("bounds the password length before any native call: %s", async (_label, character, count, refused) => {
    const password = character.repeat(count);
    await createUserWithPassword({ username: "anna", displayName: "Anna", role: "employee", password: PASSWORD });
    t.calls.length = 0;
    const attempts = [
      login("anna", password),
      login("niemand", password),
      createUserWithPassword({ username: "lang", displayName: "L", role: "employee", password }),
    ];
    const outcomes = await Promise.allSettled(attempts);
    if (refused) {
      expect(outcomes).toEqual(
        Array(3).fill({ status: "rejected", reason: new Error("Passwort darf höchstens 1024 Zeichen lang sein.") }),
      );
    } else {
      expect(outcomes.map((o) => (o.status === "fulfilled" ? typeof o.value : o.reason))).toEqual(["object", "object", "string"]);
    }
    const native = t.calls.filter((c) => !c.command.startsWith("plugin:")).map((c) => c.command);
    expect(native.sort()).toEqual(refused ? [] : ["hash_password_argon2id", "verify_password_argon2id", "verify_password_argon2id"]);
  });

  it("upgrades a legacy hash to Argon2id at the first successful sign-in", async () => {
    await addLegacyUser("alt", "altes-passwort", "s4lz");
    expect(await legacyPasswordHash("altes-passwort", "s4lz")).toBe(nodeLegacyHash("altes-passwort", "s4lz"));

    expect(await login("alt", "falsches-passwort")).toBeNull();
    expect((await userRow("alt")).password_algo).toBe("legacy-sha256");

    expect(await login("alt", "altes-passwort")).not.toBeNull();
    const row = await userRow("alt");
    expect(row).toMatchObject({ password_algo: "argon2id", password_salt: "" });
    expect(String(row.password_hash)).toMatch(/^\$argon2id\$v=19\$/);
    expect((await eventTypes()).slice(-2)).toEqual(["password_migrated_argon2id", "login_success"]);

    clearSessionUser();
    expect(await login("alt", "altes-passwort")).not.toBeNull();
  });

  it("refuses a legacy password below the minimum with the native text and opens no session", async () => {
    await addLegacyUser("kurz", "neun12345", "salz");
    await expect(login("kurz", "neun12345")).rejects.toThrow(SHORT_TEXT);
    expect(await userRow("kurz")).toMatchObject({ password_algo: "legacy-sha256", failed_attempts: 0 });
    expect(await listSecurityEvents()).toEqual([]);
    expect(getSessionUser()).toBeNull();
  });

  // Older databases could hold names that differ only in letter case; new
  // ones refuse them at creation, so the pair is written directly here.
  it("keeps two accounts of an older database apart whose names differ only in case", async () => {
    const annaCapital = await createUserWithPassword({ username: "Anna", displayName: "Anna A", role: "admin", password: PASSWORD });
    const db = await getDb();
    const encoded = String((await userRow("Anna")).password_hash);
    await db.execute(
      "INSERT INTO app_users(id,username,display_name,role,password_hash,password_salt,password_algo,active,created_at) VALUES('anna-small','anna','anna a','employee',$1,'','argon2id',1,'x')",
      [encoded],
    );

    // Both share a password: the name as typed decides which account opens.
    expect(await login("anna", PASSWORD)).toMatchObject({ id: "anna-small", role: "employee" });
    clearSessionUser();
    expect(await login("Anna", PASSWORD)).toMatchObject({ id: annaCapital, role: "admin" });
    clearSessionUser();

    // Failures count against the account spelled as typed.
    await login("anna", "falsch-falsch");
    expect(await userRow("anna")).toMatchObject({ failed_attempts: 1 });
    expect(await userRow("Anna")).toMatchObject({ failed_attempts: 0 });

    // A password change touches the signed-in account only, also once that
    // account has been deactivated and only its case variant is left.
    const small = (await login("anna", PASSWORD))!;
    await changePassword(small, PASSWORD, "nur-fuer-anna-1");
    expect((await userRow("Anna")).password_hash).toBe(encoded);
    await db.execute("UPDATE app_users SET active = 0 WHERE id = 'anna-small'");
    await expect(changePassword(small, "nur-fuer-anna-1", "schon-wieder-1")).rejects.toThrow("Benutzer nicht gefunden.");
    await expect(changePassword(small, PASSWORD, "schon-wieder-1")).rejects.toThrow("Benutzer nicht gefunden.");
    expect((await userRow("Anna")).password_hash).toBe(encoded);
  });

  it("passes a malformed stored Argon2id hash's verifier text on", async () => {
    await createUser({ username: "kaputt", displayName: "k", role: "employee", passwordHash: "abc", passwordAlgo: "argon2id" });
    await expect(login("kaputt", PASSWORD)).rejects.toThrow("password hash string missing field");
    expect(getSessionUser()).toBeNull();
  });
});

describe("sessions", () => {
  async function signedInAdmin() {
    await createUserWithPassword({ username: "admin", displayName: "Administrator", role: "admin", password: PASSWORD });
    return (await login("admin", PASSWORD))!;
  }

  it("pass at exactly 30 idle minutes and expire one millisecond later", async () => {
    const user = await signedInAdmin();
    now = T0 + 30 * MINUTE;
    expect(await validateSession()).toEqual(user);
    expect((await getSession(user.sessionId))?.lastSeenAt).toBe("2026-03-02T08:30:00.000Z");

    now = T0 + 60 * MINUTE + 1;
    await expect(requireSession("user_manage")).rejects.toThrow(NOT_SIGNED_IN_TEXT);
    expect(getSessionUser()).toBeNull();
    expect((await getSession(user.sessionId))?.revokedAt).toBe("2026-03-02T09:00:00.001Z");
  });

  it("ask the native decision with the role from the user table, not the stored one", async () => {
    const user = await signedInAdmin();
    await expect(requireSession("user_manage")).resolves.toBe(true);
    await createUserWithPassword({ username: "zweit", displayName: "Zweit", role: "admin", password: PASSWORD });
    await setUserRole(user.id, "employee");
    expect(getSessionUser()?.role).toBe("admin");
    await expect(requireSession("user_manage")).rejects.toThrow(NOT_AUTHORIZED_TEXT);
    // A refusal leaves the session open.
    expect(getSessionUser()).toEqual(user);
    const request = t.calls.filter((c) => c.command === "authorize_session_operation").at(-1)?.args;
    expect(request).toEqual({
      request: {
        session_id: user.sessionId,
        operation: "user_manage",
        role: "employee",
        revoked: false,
        last_seen_epoch_ms: T0,
        now_epoch_ms: T0,
      },
    });
  });

  it("end for a deactivated user and on sign-out", async () => {
    await createUserWithPassword({ username: "geselle", displayName: "Geselle", role: "employee", password: PASSWORD });
    const employee = (await login("geselle", PASSWORD))!;
    await deactivateUser(employee.id);
    expect(await validateSession()).toBeNull();
    expect(getSessionUser()).toBeNull();

    const user = await signedInAdmin();
    await logout();
    expect(getSessionUser()).toBeNull();
    expect((await getSession(user.sessionId))?.revokedAt).not.toBeNull();
    expect(await validateSession()).toBeNull();
  });
});

describe("passwords", () => {
  beforeEach(async () => {
    await createUserWithPassword({ username: "anna", displayName: "Anna", role: "employee", password: PASSWORD });
  });

  it("checks the current password before the length of the new one", async () => {
    const user = (await login("anna", PASSWORD))!;
    await expect(changePassword(user, "falsch-falsch", "kurz")).rejects.toThrow("Aktuelles Passwort ist falsch.");
    await expect(changePassword(user, PASSWORD, "kurz")).rejects.toThrow(
      "Neues Passwort muss mindestens 10 Zeichen lang sein.",
    );
    await changePassword(user, PASSWORD, "neues-passwort-1");
    clearSessionUser();
    expect(await login("anna", PASSWORD)).toBeNull();
    expect(await login("anna", "neues-passwort-1")).not.toBeNull();
    expect(await eventTypes()).toContain("password_changed_argon2id");
  });

  // The native hasher counts code points; so must the page's check, or nine
  // emoji (18 UTF-16 units) would pass here and fail natively.
  it.each([
    ["nine emoji", "🎨🎨🎨🎨🎨🎨🎨🎨🎨", false],
    ["ten umlauts", "ääääääääää", true],
  ])("counts %s by code points", async (_label, candidate, accepted) => {
    const user = (await login("anna", PASSWORD))!;
    const change = changePassword(user, PASSWORD, candidate);
    if (accepted) await expect(change).resolves.toBeUndefined();
    else await expect(change).rejects.toThrow("Neues Passwort muss mindestens 10 Zeichen lang sein.");
  });

  it("an administrator's reset forces a change and revokes the user's sessions", async () => {
    const annaSession = (await login("anna", PASSWORD))!;
    const annaId = annaSession.id;
    clearSessionUser();

    // Without a session nothing changes.
    await expect(resetPasswordByAdmin(annaId, "temporaer-123")).rejects.toThrow(NOT_SIGNED_IN_TEXT);
    expect(await getMustChangePassword(annaId)).toBe(false);

    // Only an administrator may reset.
    await createUserWithPassword({ username: "buchhaltung", displayName: "B", role: "accounting", password: PASSWORD });
    await login("buchhaltung", PASSWORD);
    await expect(resetPasswordByAdmin(annaId, "temporaer-123")).rejects.toThrow(NOT_AUTHORIZED_TEXT);
    clearSessionUser();

    await createUserWithPassword({ username: "admin", displayName: "Admin", role: "admin", password: PASSWORD });
    await login("admin", PASSWORD);
    await expect(resetPasswordByAdmin(annaId, "kurz")).rejects.toThrow(
      "Temporäres Passwort muss mindestens 10 Zeichen lang sein.",
    );
    await resetPasswordByAdmin(annaId, "temporaer-123");
    expect((await getSession(annaSession.sessionId))?.revokedAt).not.toBeNull();
    const [reset] = await listSecurityEvents(1);
    expect(reset).toMatchObject({
      eventType: "admin_password_reset",
      userId: annaId,
      username: "",
      detail: "Passwortwechsel beim nächsten Login erforderlich",
    });

    clearSessionUser();
    const anna = (await login("anna", "temporaer-123"))!;
    expect(await mustChangePassword(anna)).toBe(true);
    await expect(changePasswordAndClearFlag(anna, "falsch-falsch", "eigenes-passwort")).rejects.toThrow(
      "Aktuelles Passwort ist falsch.",
    );
    expect(await mustChangePassword(anna)).toBe(true);
    await changePasswordAndClearFlag(anna, "temporaer-123", "eigenes-passwort");
    expect(await mustChangePassword(anna)).toBe(false);
    expect(await mustChangePassword(null)).toBe(false);
  });

  // The security log is the only trace of who changed a password; a change
  // whose entry cannot be written is refused as a whole, or the page would
  // report a failure for a password that has in fact been replaced.
  it.each([
    ["the own change", "password_changed_argon2id"],
    ["the forced change", "password_changed_argon2id"],
    ["an administrator's reset", "admin_password_reset"],
  ])("keeps the old password when %s cannot be logged", async (kind, eventType) => {
    await createUserWithPassword({ username: "admin", displayName: "Admin", role: "admin", password: PASSWORD });
    const annaId = (await userRow("anna")).id as string;
    const anna = (await login("anna", PASSWORD))!;
    clearSessionUser();
    if (kind === "an administrator's reset") await login("admin", PASSWORD);
    const before = await userRow("anna");

    const db = await getDb();
    await db.execute(
      `CREATE TRIGGER log_full BEFORE INSERT ON security_audit_log WHEN NEW.event_type = '${eventType}' BEGIN SELECT RAISE(ABORT, 'Datenträger voll'); END`,
    );
    const attempt =
      kind === "the own change"
        ? changePassword(anna, PASSWORD, "neues-passwort-1")
        : kind === "the forced change"
          ? changePasswordAndClearFlag(anna, PASSWORD, "neues-passwort-1")
          : resetPasswordByAdmin(annaId, "temporaer-123");
    await expect(attempt).rejects.toThrow("Datenträger voll");
    await db.execute("DROP TRIGGER log_full");

    expect((await userRow("anna")).password_hash).toBe(before.password_hash);
    expect(await getMustChangePassword(annaId)).toBe(false);
    expect((await getSession(anna.sessionId))?.revokedAt).toBeNull();
    clearSessionUser();
    expect(await login("anna", PASSWORD)).not.toBeNull();
  });

  // Were the new password kept while the mark stayed, the gate would ask again
  // for the temporary password, which no longer opens the account.
  it("keeps the temporary password when the forced change cannot be stored completely", async () => {
    await createUserWithPassword({ username: "admin", displayName: "Admin", role: "admin", password: PASSWORD });
    const annaId = (await userRow("anna")).id as string;
    await login("admin", PASSWORD);
    await resetPasswordByAdmin(annaId, "temporaer-123");
    clearSessionUser();
    const anna = (await login("anna", "temporaer-123"))!;

    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER refuse_mark BEFORE UPDATE OF must_change_password ON app_users BEGIN SELECT RAISE(ABORT, 'Benutzer gesperrt'); END",
    );
    await expect(changePasswordAndClearFlag(anna, "temporaer-123", "eigenes-passwort")).rejects.toThrow("Benutzer gesperrt");
    await db.execute("DROP TRIGGER refuse_mark");

    expect(await mustChangePassword(anna)).toBe(true);
    expect(await eventTypes()).not.toContain("password_changed_argon2id");
    await changePasswordAndClearFlag(anna, "temporaer-123", "eigenes-passwort");
    expect(await mustChangePassword(anna)).toBe(false);
    clearSessionUser();
    expect(await login("anna", "eigenes-passwort")).not.toBeNull();
  });
});
