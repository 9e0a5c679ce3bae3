import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setClock } from "./authClock";
import { getDb } from "../../db/database";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { applyRestoreStatusResult, RestoreRestartRequiredError } from "../../db/restoreGuard";
import {
  completeSecuritySetup,
  deactivateUser,
  getSecuritySetup,
  INVALID_ROLE_TEXT,
  LAST_ADMIN_DEACTIVATE_TEXT,
  LAST_ADMIN_DEMOTE_TEXT,
  setUserRole,
} from "./securitySettings";
import { createUser, listUsers, touchLastLogin, USERNAME_TAKEN_IGNORING_CASE_TEXT } from "./users";

let t: TestDatabase;
const T0 = Date.parse("2026-03-02T08:00:00.000Z");

beforeEach(async () => {
  t = await openTestDatabase();
  setClock(() => T0);
});

afterEach(() => {
  setClock(null);
  t.dispose();
});

const addUser = (username: string, role = "employee", displayName = username) =>
  createUser({ username, displayName, role, passwordHash: "x" });

async function userRow(id: string) {
  const db = await getDb();
  const [row] = await db.select<Record<string, unknown>>("SELECT * FROM app_users WHERE id = $1", [id]);
  return row;
}

describe("security settings", () => {
  it("start as not set up on an empty database and keep their marks when ensured again", async () => {
    expect(await getSecuritySetup()).toEqual({ setupComplete: false, loginRequired: false });
    await completeSecuritySetup();
    expect(await getSecuritySetup()).toEqual({ setupComplete: true, loginRequired: true });
    const db = await getDb();
    expect(await db.select("SELECT id, setup_complete, login_required FROM app_security_settings")).toEqual([
      { id: 1, setup_complete: 1, login_required: 1 },
    ]);
    expect(await db.select("SELECT count(*) AS n FROM app_users")).toEqual([{ n: 0 }]);
  });

  it("refuse to be read while the restore guard blocks, sending nothing", async () => {
    applyRestoreStatusResult({ ok: false });
    const before = t.calls.length;
    await expect(getSecuritySetup()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    expect(t.calls.slice(before).filter((c) => c.command === "plugin:sql|execute")).toEqual([]);
  });
});

describe("user store", () => {
  it("creates a user on a database where only the user table exists, as legacy unless told otherwise", async () => {
    const id = await addUser("anna");
    const row = await userRow(id);
    expect(row).toMatchObject({
      username: "anna",
      password_salt: "",
      password_algo: "legacy-sha256",
      active: 1,
      created_at: "2026-03-02T08:00:00.000Z",
      last_login_at: null,
    });
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    const second = await createUser({ username: "bert", displayName: "Bert", role: "admin", passwordHash: "h", passwordAlgo: "argon2id" });
    expect((await userRow(second)).password_algo).toBe("argon2id");
  });

  it("refuses an exact duplicate with the database's error and a case variant with its own text", async () => {
    await addUser("Anna");
    await expect(addUser("Anna")).rejects.toMatch(/UNIQUE constraint failed: app_users\.username/);
    await expect(addUser("anna")).rejects.toThrow(USERNAME_TAKEN_IGNORING_CASE_TEXT);
    await expect(addUser("ANNA")).rejects.toThrow(USERNAME_TAKEN_IGNORING_CASE_TEXT);
    // SQLite lowers ASCII only, exactly as the sign-in lookup does.
    await addUser("Ärger");
    await addUser("ärger");
    expect((await listUsers()).map((u) => u.username).sort()).toEqual(["Anna", "Ärger", "ärger"].sort());
  });

  it("lists active users by display name in byte order and notes the last sign-in", async () => {
    const bernd = await addUser("b", "employee", "bernd");
    await addUser("a", "employee", "Anna");
    await addUser("c", "employee", "anton");
    await touchLastLogin(bernd);
    const listed = await listUsers();
    expect(listed.map((u) => u.displayName)).toEqual(["Anna", "anton", "bernd"]);
    expect(listed[2]).toMatchObject({ lastLoginAt: "2026-03-02T08:00:00.000Z", role: "employee" });

    await deactivateUser(bernd);
    expect((await listUsers()).map((u) => u.displayName)).toEqual(["Anna", "anton"]);
    expect(await userRow(bernd)).toMatchObject({ active: 0, last_login_at: "2026-03-02T08:00:00.000Z" });
  });
});

describe("roles", () => {
  it.each(["Admin", "root", "", " admin"])("refuses the role %j before touching the database", async (role) => {
    const id = await addUser("u");
    const before = t.calls.length;
    await expect(setUserRole(id, role)).rejects.toThrow(INVALID_ROLE_TEXT);
    expect(t.calls.length).toBe(before);
  });

  it("changes a role, and an unknown id quietly changes nothing", async () => {
    const id = await addUser("u", "chef");
    await setUserRole(id, "approver");
    expect((await userRow(id)).role).toBe("approver");
    await expect(setUserRole("no-such-user", "employee")).resolves.toBeUndefined();
  });

  it("never leaves the database without an active administrator", async () => {
    const first = await addUser("first", "admin");
    await expect(setUserRole(first, "employee")).rejects.toThrow(LAST_ADMIN_DEMOTE_TEXT);
    await expect(deactivateUser(first)).rejects.toThrow(LAST_ADMIN_DEACTIVATE_TEXT);
    await expect(setUserRole(first, "admin")).resolves.toBeUndefined();
    expect(await userRow(first)).toMatchObject({ role: "admin", active: 1 });

    // A deactivated administrator does not count as the second one.
    const gone = await addUser("gone", "admin");
    await deactivateUser(gone);
    await expect(deactivateUser(first)).rejects.toThrow(LAST_ADMIN_DEACTIVATE_TEXT);

    const second = await addUser("second", "admin");
    await setUserRole(first, "accounting");
    await expect(deactivateUser(second)).rejects.toThrow(LAST_ADMIN_DEACTIVATE_TEXT);
    await setUserRole(first, "admin");
    await deactivateUser(second);
    expect(await userRow(second)).toMatchObject({ active: 0 });
  });
});
