import { authNowIso } from "./authClock";
import { dbExecute, getDb } from "../../db/database";
import { ensureSecuritySettings, ensureUserTable } from "../../db/ensureTables";

// Whether the first administrator exists and sign-in is required, plus the
// administrative changes of an account (role, deactivation).

export interface SecuritySetup {
  setupComplete: boolean;
  loginRequired: boolean;
}

export const ROLES = ["admin", "accounting", "approver", "employee"] as const;
export type Role = (typeof ROLES)[number];

export const INVALID_ROLE_TEXT = "Ungültige Rolle.";
export const LAST_ADMIN_DEMOTE_TEXT =
  "Der letzte aktive Administrator kann keine andere Rolle erhalten. Bitte zuerst einen weiteren Administrator anlegen.";
export const LAST_ADMIN_DEACTIVATE_TEXT =
  "Der letzte aktive Administrator kann nicht deaktiviert werden. Bitte zuerst einen weiteren Administrator anlegen.";

export function isRole(value: string): value is Role {
  return (ROLES as readonly string[]).includes(value);
}

export async function getSecuritySetup(): Promise<SecuritySetup> {
  const db = await getDb();
  await ensureSecuritySettings(db);
  const rows = await db.select<{ setupComplete: number; loginRequired: number }>(
    "SELECT setup_complete AS setupComplete, login_required AS loginRequired FROM app_security_settings WHERE id = 1",
  );
  const row = rows[0];
  return { setupComplete: row?.setupComplete === 1, loginRequired: row?.loginRequired === 1 };
}

export async function completeSecuritySetup(): Promise<void> {
  const db = await getDb();
  await ensureSecuritySettings(db);
  await dbExecute(db, "UPDATE app_security_settings SET setup_complete = 1, login_required = 1, updated_at = $1 WHERE id = 1", [
    authNowIso(),
  ]);
}

// Without an active administrator nobody could create users, reset passwords or
// change roles again, and no function activates an account. The test sits in
// the UPDATE itself, so two changes at once cannot both pass it.
const NOT_LAST_ACTIVE_ADMIN =
  "NOT (role = 'admin' AND active = 1 AND (SELECT COUNT(*) FROM app_users WHERE role = 'admin' AND active = 1) <= 1)";

async function isActiveAdmin(userId: string): Promise<boolean> {
  const db = await getDb();
  const rows = await db.select<{ found: number }>(
    "SELECT 1 AS found FROM app_users WHERE id = $1 AND role = 'admin' AND active = 1",
    [userId],
  );
  return rows.length > 0;
}

export async function setUserRole(userId: string, role: string): Promise<void> {
  if (!isRole(role)) throw new Error(INVALID_ROLE_TEXT);
  const db = await getDb();
  await ensureUserTable(db);
  const result = await dbExecute(
    db,
    `UPDATE app_users SET role = $2 WHERE id = $1 AND ($2 = 'admin' OR ${NOT_LAST_ACTIVE_ADMIN})`,
    [userId, role],
  );
  if (result.rowsAffected === 0 && role !== "admin" && (await isActiveAdmin(userId))) {
    throw new Error(LAST_ADMIN_DEMOTE_TEXT);
  }
}

export async function deactivateUser(userId: string): Promise<void> {
  const db = await getDb();
  await ensureUserTable(db);
  const result = await dbExecute(db, `UPDATE app_users SET active = 0 WHERE id = $1 AND ${NOT_LAST_ACTIVE_ADMIN}`, [userId]);
  if (result.rowsAffected === 0 && (await isActiveAdmin(userId))) {
    throw new Error(LAST_ADMIN_DEACTIVATE_TEXT);
  }
}
