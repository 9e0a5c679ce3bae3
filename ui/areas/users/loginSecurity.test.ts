import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setClock } from "./authClock";
import { getDb } from "../../db/database";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  createSession,
  getLockoutState,
  getLoginUser,
  getMustChangePassword,
  getSession,
  listSecurityEvents,
  logSecurityEvent,
  recordFailedLogin,
  recordSuccessfulLogin,
  resetUserPassword,
  revokeSession,
  touchSession,
} from "./loginSecurity";
import { deactivateUser } from "./securitySettings";
import { createUser } from "./users";

let t: TestDatabase;
let now = 0;
const T0 = Date.parse("2026-03-02T08:00:00.000Z");
const MINUTE = 60_000;

beforeEach(async () => {
  t = await openTestDatabase();
  now = T0;
  setClock(() => now);
});

afterEach(() => {
  setClock(null);
  t.dispose();
});

const addUser = (username: string) => createUser({ username, displayName: username, role: "employee", passwordHash: "x" });

async function events() {
  return (await listSecurityEvents()).reverse().map((e) => `${e.eventType}|${e.username}|${e.detail}`);
}

describe("lockout", () => {
  it("counts four failures, locks on the fifth, and relocks on the first failure after the lock ran out", async () => {
    await addUser("Anna");
    for (let i = 0; i < 4; i += 1) await recordFailedLogin("anna");
    expect(await getLockoutState("Anna")).toMatchObject({ failedAttempts: 4, lockedUntil: null });

    await recordFailedLogin("ANNA");
    expect(await getLockoutState("Anna")).toMatchObject({ failedAttempts: 5, lockedUntil: "2026-03-02T08:15:00.000Z" });

    now = T0 + 20 * MINUTE;
    await recordFailedLogin("anna");
    expect(await getLockoutState("Anna")).toMatchObject({ failedAttempts: 6, lockedUntil: "2026-03-02T08:35:00.000Z" });

    expect(await events()).toEqual([
      "login_failed|anna|Fehlversuch 1/5",
      "login_failed|anna|Fehlversuch 2/5",
      "login_failed|anna|Fehlversuch 3/5",
      "login_failed|anna|Fehlversuch 4/5",
      "login_locked|ANNA|15 Minuten gesperrt",
      "login_locked|anna|15 Minuten gesperrt",
    ]);

    const id = (await getLockoutState("anna"))!.id;
    await recordSuccessfulLogin(id, "Anna");
    expect(await getLockoutState("anna")).toMatchObject({ failedAttempts: 0, lockedUntil: null });
    expect((await events()).at(-1)).toBe("login_success|Anna|");
  });

  // Two windows on the same file count at the same time; neither failure may
  // overwrite the other, and the fifth of them locks.
  it("keeps each of several failures counted at the same time", async () => {
    await addUser("Anna");
    await Promise.all([recordFailedLogin("anna"), recordFailedLogin("anna"), recordFailedLogin("anna")]);
    expect(await getLockoutState("Anna")).toMatchObject({ failedAttempts: 3, lockedUntil: null });
    await Promise.all([recordFailedLogin("anna"), recordFailedLogin("Anna")]);
    expect(await getLockoutState("Anna")).toMatchObject({ failedAttempts: 5, lockedUntil: "2026-03-02T08:15:00.000Z" });
    expect((await events()).filter((e) => e.startsWith("login_locked"))).not.toEqual([]);
  });

  it("records nothing for an unknown or a deactivated user", async () => {
    const id = await addUser("bert");
    await addUser("admin2");
    await deactivateUser(id);
    await recordFailedLogin("bert");
    await recordFailedLogin("nobody");
    const db = await getDb();
    expect(await db.select("SELECT failed_attempts AS n FROM app_users WHERE id = $1", [id])).toEqual([{ n: 0 }]);
    expect(await listSecurityEvents()).toEqual([]);
    expect(await getLoginUser("bert")).toBeNull();
  });

  it("looks names up lower-cased in ASCII only", async () => {
    await addUser("Anna");
    await addUser("Ölfass");
    expect((await getLoginUser("aNNa"))?.username).toBe("Anna");
    expect(await getLoginUser("ölfass")).toBeNull();
    expect((await getLoginUser("Ölfass"))?.passwordAlgo).toBe("legacy-sha256");
  });
});

describe("sessions", () => {
  it("are touched while open and stay untouched once revoked", async () => {
    const userId = await addUser("anna");
    const sessionId = await createSession(userId);
    expect(await getSession(sessionId)).toMatchObject({
      userId,
      username: "anna",
      role: "employee",
      active: 1,
      createdAt: "2026-03-02T08:00:00.000Z",
      lastSeenAt: "2026-03-02T08:00:00.000Z",
      revokedAt: null,
    });
    now += 5 * MINUTE;
    await touchSession(sessionId);
    expect((await getSession(sessionId))?.lastSeenAt).toBe("2026-03-02T08:05:00.000Z");
    await revokeSession(sessionId);
    now += 5 * MINUTE;
    await touchSession(sessionId);
    expect(await getSession(sessionId)).toMatchObject({
      lastSeenAt: "2026-03-02T08:05:00.000Z",
      revokedAt: "2026-03-02T08:05:00.000Z",
    });
    expect(await getSession("missing")).toBeNull();
  });

  it("an administrator's reset revokes every open session, forces a change and keeps the lock", async () => {
    const userId = await addUser("anna");
    const other = await addUser("bert");
    const a = await createSession(userId);
    const b = await createSession(userId);
    const keep = await createSession(other);
    for (let i = 0; i < 5; i += 1) await recordFailedLogin("anna");
    now += MINUTE;

    await resetUserPassword(userId, "$argon2id$new");
    expect(await getMustChangePassword(userId)).toBe(true);
    expect(await getMustChangePassword(other)).toBe(false);
    expect((await getSession(a))?.revokedAt).toBe("2026-03-02T08:01:00.000Z");
    expect((await getSession(b))?.revokedAt).toBe("2026-03-02T08:01:00.000Z");
    expect((await getSession(keep))?.revokedAt).toBeNull();
    expect(await getLoginUser("anna")).toMatchObject({
      passwordHash: "$argon2id$new",
      passwordSalt: "",
      passwordAlgo: "argon2id",
      failedAttempts: 5,
      lockedUntil: "2026-03-02T08:15:00.000Z",
    });
  });

  it("a reset whose sessions cannot be ended keeps the old password and the open sessions", async () => {
    const userId = await addUser("anna");
    const session = await createSession(userId);
    const before = await getLoginUser("anna");
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER sessions_stuck BEFORE UPDATE ON auth_sessions BEGIN SELECT RAISE(ABORT, 'Datenträger voll'); END",
    );

    await expect(resetUserPassword(userId, "$argon2id$new")).rejects.toThrow(/Datenträger voll/);
    expect(await getLoginUser("anna")).toEqual(before);
    expect(await getMustChangePassword(userId)).toBe(false);
    expect((await getSession(session))?.revokedAt).toBeNull();
  });
});

describe("security log", () => {
  it("lists at most 300 newest events by default, and stores missing fields as null or empty", async () => {
    for (let i = 0; i < 301; i += 1) {
      now = T0 + i * 1000;
      await logSecurityEvent({ eventType: "login_failed", username: `u${i}` });
    }
    const listed = await listSecurityEvents();
    expect(listed).toHaveLength(300);
    expect(listed[0]).toMatchObject({ username: "u300", userId: null, detail: "", createdAt: "2026-03-02T08:05:00.000Z" });
    expect(listed.at(-1)?.username).toBe("u1");
    await logSecurityEvent({ eventType: "admin_password_reset" });
    expect((await listSecurityEvents(1))[0]).toMatchObject({ username: "", userId: null });
  });
});
