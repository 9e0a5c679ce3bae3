import { authNowIso } from "./authClock";
import { dbExecute, getDb } from "../../db/database";
import { addPasswordAlgoColumn, ensureUserTable } from "../../db/ensureTables";

// The user accounts of this database file. Users are never deleted, only
// deactivated; sign-in lookups (loginSecurity.ts) compare names lower-cased.

export type PasswordAlgo = "argon2id" | "legacy-sha256";

export interface NewUser {
  username: string;
  displayName: string;
  role: string;
  passwordHash: string;
  passwordAlgo?: PasswordAlgo;
}

export interface AppUser {
  id: string;
  username: string;
  displayName: string;
  role: string;
  createdAt: string;
  lastLoginAt: string | null;
}

export const USERNAME_TAKEN_IGNORING_CASE_TEXT =
  "Ein Benutzer mit diesem Namen existiert bereits in anderer Groß-/Kleinschreibung. Die Anmeldung unterscheidet die Schreibweise nicht; bitte einen anderen Benutzernamen wählen.";

// The table's UNIQUE constraint compares exactly, while sign-in takes the first
// user whose lower-cased name matches: "Anna" beside "anna" would make one of
// the two accounts unreachable. An exact duplicate is left to the constraint,
// whose own error text callers already show.
async function assertNoCaseVariant(username: string): Promise<void> {
  const db = await getDb();
  const rows = await db.select<{ found: number }>(
    "SELECT 1 AS found FROM app_users WHERE lower(username) = lower($1) AND username <> $1 LIMIT 1",
    [username],
  );
  if (rows.length > 0) throw new Error(USERNAME_TAKEN_IGNORING_CASE_TEXT);
}

export async function createUser(user: NewUser): Promise<string> {
  const db = await getDb();
  await ensureUserTable(db);
  await addPasswordAlgoColumn(db);
  await assertNoCaseVariant(user.username);
  const id = crypto.randomUUID();
  await dbExecute(
    db,
    "INSERT INTO app_users(id,username,display_name,role,password_hash,password_salt,password_algo,active,created_at) VALUES($1,$2,$3,$4,$5,'',$6,1,$7)",
    [id, user.username, user.displayName, user.role, user.passwordHash, user.passwordAlgo ?? "legacy-sha256", authNowIso()],
  );
  return id;
}

export async function listUsers(): Promise<AppUser[]> {
  const db = await getDb();
  await ensureUserTable(db);
  return db.select<AppUser>(
    "SELECT id, username, display_name AS displayName, role, created_at AS createdAt, last_login_at AS lastLoginAt FROM app_users WHERE active = 1 ORDER BY display_name ASC",
  );
}

export async function touchLastLogin(userId: string): Promise<void> {
  const db = await getDb();
  await ensureUserTable(db);
  await dbExecute(db, "UPDATE app_users SET last_login_at = $1 WHERE id = $2", [authNowIso(), userId]);
}
