import { authNowIso, authNowMs } from "./authClock";
import { dbExecute, dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensureMustChangePasswordColumn, ensureSecurityAuditTable, ensureSessionTable } from "../../db/ensureTables";
import type { PasswordAlgo } from "./users";

// The records of signing in: failure counter and lock per user, sessions, the
// forced password change and the security log. The only rule decided here is
// the lockout of recordFailedLogin; everything else is the authentication
// service's.

export const MAX_FAILED_ATTEMPTS = 5;
export const LOCK_DURATION_MS = 15 * 60 * 1000;

export type SecurityEventType =
  | "login_failed"
  | "login_locked"
  | "login_success"
  | "password_migrated_argon2id"
  | "password_changed_argon2id"
  | "admin_password_reset";

export interface SecurityEventInput {
  userId?: string | null;
  username?: string | null;
  eventType: SecurityEventType;
  detail?: string | null;
}

export interface SecurityEvent {
  id: string;
  userId: string | null;
  username: string;
  eventType: string;
  detail: string;
  createdAt: string;
}

export interface LockoutState {
  id: string;
  failedAttempts: number;
  lockedUntil: string | null;
}

export interface LoginUser {
  id: string;
  username: string;
  displayName: string;
  role: string;
  passwordHash: string;
  passwordSalt: string;
  passwordAlgo: PasswordAlgo | string;
  active: number;
  failedAttempts: number;
  lockedUntil: string | null;
}

export interface SessionWithUser {
  id: string;
  userId: string;
  createdAt: string;
  lastSeenAt: string;
  revokedAt: string | null;
  username: string;
  displayName: string;
  role: string;
  active: number;
}

// --- security log ---------------------------------------------------------

function securityEventStatement(event: SecurityEventInput): SqlStatement {
  return {
    query: "INSERT INTO security_audit_log(id,user_id,username,event_type,detail,created_at) VALUES($1,$2,$3,$4,$5,$6)",
    values: [crypto.randomUUID(), event.userId ?? null, event.username ?? "", event.eventType, event.detail ?? "", authNowIso()],
  };
}

export async function logSecurityEvent(event: SecurityEventInput): Promise<void> {
  const db = await getDb();
  await ensureSecurityAuditTable(db);
  const entry = securityEventStatement(event);
  await dbExecute(db, entry.query, entry.values);
}

// A password change and its log entry go in together: a change without its
// entry leaves no trace of who replaced the password, and a failed entry
// written after the change would report a failure for a password already
// replaced.
async function withLogEntry(db: SqlDatabase, statements: SqlStatement[], event?: SecurityEventInput): Promise<void> {
  if (event) {
    await ensureSecurityAuditTable(db);
    statements.push(securityEventStatement(event));
  }
  await dbTransaction(db, statements);
}

export async function listSecurityEvents(limit = 300): Promise<SecurityEvent[]> {
  const db = await getDb();
  await ensureSecurityAuditTable(db);
  return db.select<SecurityEvent>(
    "SELECT id, user_id AS userId, COALESCE(username, '') AS username, event_type AS eventType, detail, created_at AS createdAt FROM security_audit_log ORDER BY created_at DESC, rowid DESC LIMIT $1",
    [limit],
  );
}

// --- lockout ----------------------------------------------------------------

// Older databases may hold two accounts whose names differ only in letter case
// (new ones are refused at creation). Lockout, sign-in and password change must
// then all pick the same row, and the name spelled exactly as typed (or as
// stored in the signed-in user) must win: otherwise "anna" could never sign in
// beside "Anna", failures would lock the other account, and a password change
// could rewrite the other account's hash.
const EXACT_NAME_FIRST = "ORDER BY (username = $1) DESC, rowid ASC";

export async function getLockoutState(username: string): Promise<LockoutState | null> {
  const db = await getDb();
  await ensureSecurityAuditTable(db);
  const rows = await db.select<LockoutState>(
    `SELECT id, failed_attempts AS failedAttempts, locked_until AS lockedUntil FROM app_users WHERE lower(username) = lower($1) AND active = 1 ${EXACT_NAME_FIRST}`,
    [username],
  );
  return rows[0] ?? null;
}

// The counter falls back to 0 only on a successful sign-in: once a lock has run
// out the counter still stands at 5 or more, so the next failure locks again.
// Counter and lock are computed by the UPDATE from the stored row, so failures
// counted at the same time (a second window on the same file) are all kept.
export async function recordFailedLogin(username: string): Promise<void> {
  const state = await getLockoutState(username);
  if (!state) return;
  const lockEnd = new Date(authNowMs() + LOCK_DURATION_MS).toISOString();
  const db = await getDb();
  await dbExecute(
    db,
    "UPDATE app_users SET failed_attempts = COALESCE(failed_attempts, 0) + 1, locked_until = CASE WHEN COALESCE(failed_attempts, 0) + 1 >= $1 THEN $2 ELSE NULL END WHERE id = $3",
    [MAX_FAILED_ATTEMPTS, lockEnd, state.id],
  );
  const [counted] = await db.select<{ failedAttempts: number; lockedUntil: string | null }>(
    "SELECT failed_attempts AS failedAttempts, locked_until AS lockedUntil FROM app_users WHERE id = $1",
    [state.id],
  );
  const attempts = Number(counted?.failedAttempts ?? 0);
  if (counted?.lockedUntil) {
    await logSecurityEvent({ userId: state.id, username, eventType: "login_locked", detail: "15 Minuten gesperrt" });
  } else {
    await logSecurityEvent({
      userId: state.id,
      username,
      eventType: "login_failed",
      detail: `Fehlversuch ${attempts}/${MAX_FAILED_ATTEMPTS}`,
    });
  }
}

export async function recordSuccessfulLogin(userId: string, username: string): Promise<void> {
  const db = await getDb();
  await ensureSecurityAuditTable(db);
  await dbExecute(db, "UPDATE app_users SET failed_attempts = 0, locked_until = NULL WHERE id = $1", [userId]);
  await logSecurityEvent({ userId, username, eventType: "login_success" });
}

// --- sign-in row and password hash -----------------------------------------

export async function getLoginUser(username: string): Promise<LoginUser | null> {
  const db = await getDb();
  await ensureSessionTable(db);
  const rows = await db.select<LoginUser>(
    `SELECT id, username, display_name AS displayName, role, password_hash AS passwordHash, password_salt AS passwordSalt, password_algo AS passwordAlgo, active, failed_attempts AS failedAttempts, locked_until AS lockedUntil FROM app_users WHERE lower(username) = lower($1) AND active = 1 ${EXACT_NAME_FIRST}`,
    [username],
  );
  return rows[0] ?? null;
}

export async function storeArgon2Hash(userId: string, encoded: string, event?: SecurityEventInput): Promise<void> {
  const db = await getDb();
  await ensureSessionTable(db);
  await withLogEntry(
    db,
    [{ query: "UPDATE app_users SET password_hash = $1, password_salt = '', password_algo = 'argon2id' WHERE id = $2", values: [encoded, userId] }],
    event,
  );
}

// --- sessions ---------------------------------------------------------------

export async function createSession(userId: string): Promise<string> {
  const db = await getDb();
  await ensureSessionTable(db);
  const id = crypto.randomUUID();
  const now = authNowIso();
  await dbExecute(db, "INSERT INTO auth_sessions(id,user_id,created_at,last_seen_at,revoked_at) VALUES($1,$2,$3,$3,NULL)", [
    id,
    userId,
    now,
  ]);
  return id;
}

export async function touchSession(sessionId: string): Promise<void> {
  const db = await getDb();
  await ensureSessionTable(db);
  await dbExecute(db, "UPDATE auth_sessions SET last_seen_at = $1 WHERE id = $2 AND revoked_at IS NULL", [
    authNowIso(),
    sessionId,
  ]);
}

export async function revokeSession(sessionId: string): Promise<void> {
  const db = await getDb();
  await ensureSessionTable(db);
  await dbExecute(db, "UPDATE auth_sessions SET revoked_at = $1 WHERE id = $2", [authNowIso(), sessionId]);
}

export async function getSession(sessionId: string): Promise<SessionWithUser | null> {
  const db = await getDb();
  await ensureMustChangePasswordColumn(db);
  const rows = await db.select<SessionWithUser>(
    "SELECT s.id, s.user_id AS userId, s.created_at AS createdAt, s.last_seen_at AS lastSeenAt, s.revoked_at AS revokedAt, u.username, u.display_name AS displayName, u.role, u.active FROM auth_sessions s JOIN app_users u ON u.id = s.user_id WHERE s.id = $1",
    [sessionId],
  );
  return rows[0] ?? null;
}

// --- forced password change -----------------------------------------------

// The lockout counter and lock stay as they are: a reset must not become a way
// around a running lock.
// The new password and the end of the old sessions go in together: a reset
// whose revocation failed would leave a session open that was meant to end.
export async function resetUserPassword(userId: string, encoded: string, event?: SecurityEventInput): Promise<void> {
  const db = await getDb();
  await ensureMustChangePasswordColumn(db);
  await ensureSessionTable(db);
  await withLogEntry(
    db,
    [
      {
        query:
          "UPDATE app_users SET password_hash = $1, password_salt = '', password_algo = 'argon2id', must_change_password = 1 WHERE id = $2",
        values: [encoded, userId],
      },
      { query: "UPDATE auth_sessions SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL", values: [authNowIso(), userId] },
    ],
    event,
  );
}

// The forced change: new password and cleared mark go in together. A new
// password stored beside a mark still set would hold the user at the forced
// change, asking for a temporary password that no longer opens the account.
export async function storeChangedPasswordAndClearMark(userId: string, encoded: string, event?: SecurityEventInput): Promise<void> {
  const db = await getDb();
  await ensureMustChangePasswordColumn(db);
  await withLogEntry(
    db,
    [
      {
        query: "UPDATE app_users SET password_hash = $1, password_salt = '', password_algo = 'argon2id' WHERE id = $2",
        values: [encoded, userId],
      },
      { query: "UPDATE app_users SET must_change_password = 0 WHERE id = $1", values: [userId] },
    ],
    event,
  );
}

export async function clearMustChangePassword(userId: string): Promise<void> {
  const db = await getDb();
  await ensureMustChangePasswordColumn(db);
  await dbExecute(db, "UPDATE app_users SET must_change_password = 0 WHERE id = $1", [userId]);
}

export async function getMustChangePassword(userId: string): Promise<boolean> {
  const db = await getDb();
  await ensureMustChangePasswordColumn(db);
  const rows = await db.select<{ mark: number }>("SELECT must_change_password AS mark FROM app_users WHERE id = $1", [userId]);
  return rows[0]?.mark === 1;
}
