import { invoke } from "../../db/bridge";
import { authNowMs } from "./authClock";
import { errorText } from "../../lib/errorText";
import {
  createSession,
  getLockoutState,
  getLoginUser,
  getMustChangePassword,
  getSession,
  logSecurityEvent,
  recordFailedLogin,
  recordSuccessfulLogin,
  resetUserPassword,
  revokeSession,
  storeArgon2Hash,
  storeChangedPasswordAndClearMark,
  touchSession,
  type LoginUser,
} from "./loginSecurity";
import { createUser, touchLastLogin } from "./users";

export { setClock } from "./authClock";

// Passwords and sessions of the web interface. Hashing, verification and the
// role decision for privileged actions are the native side's; this module
// fetches what those decisions need from the database and keeps the signed-in
// user for the life of the window.

export const SESSION_USER_KEY = "kovarin-user";
export const SESSION_IDLE_LIMIT_MS = 30 * 60 * 1000;
export const MIN_PASSWORD_LENGTH = 10;
export const MAX_PASSWORD_LENGTH = 1024;
const LEGACY_EXTRA_ROUNDS = 10_000;

export const NOT_SIGNED_IN_TEXT = "Nicht angemeldet oder Sitzung abgelaufen.";
export const NOT_AUTHORIZED_TEXT = "Sitzung abgelaufen oder Aktion nicht berechtigt.";
export const USER_NOT_FOUND_TEXT = "Benutzer nicht gefunden.";
export const WRONG_CURRENT_PASSWORD_TEXT = "Aktuelles Passwort ist falsch.";
export const NEW_PASSWORD_TOO_SHORT_TEXT = "Neues Passwort muss mindestens 10 Zeichen lang sein.";
export const TEMPORARY_PASSWORD_TOO_SHORT_TEXT = "Temporäres Passwort muss mindestens 10 Zeichen lang sein.";
export const PASSWORD_TOO_LONG_TEXT = "Passwort darf höchstens 1024 Zeichen lang sein.";

export type PrivilegedOperation =
  | "user_manage"
  | "security_manage"
  | "password_reset"
  | "payment_approve"
  | "payment_export";

export interface SessionUser {
  id: string;
  username: string;
  displayName: string;
  role: string;
  sessionId: string;
}

export interface SessionAuthRequest {
  session_id: string;
  operation: string;
  role: string;
  revoked: boolean;
  last_seen_epoch_ms: number;
  now_epoch_ms: number;
}

// The native hasher counts Unicode code points, so the checks here do too; a
// count in UTF-16 units would let nine emoji pass here and fail natively.
export function passwordLength(password: string): number {
  return [...password].length;
}

export function hasMinimumPasswordLength(password: string): boolean {
  return passwordLength(password) >= MIN_PASSWORD_LENGTH;
}

// Hashing costs time in proportion to the password's length, on the window's
// thread; no real password comes near the limit. The length in UTF-16 units
// bounds the count of code points, so a huge text is refused without first
// being split into characters.
function exceedsMaximumPasswordLength(password: string): boolean {
  if (password.length <= MAX_PASSWORD_LENGTH) return false;
  if (password.length > 2 * MAX_PASSWORD_LENGTH) return true;
  return passwordLength(password) > MAX_PASSWORD_LENGTH;
}

function assertPasswordNotTooLong(password: string): void {
  if (exceedsMaximumPasswordLength(password)) throw new Error(PASSWORD_TOO_LONG_TEXT);
}

// --- native wrappers ------------------------------------------------------

export async function hashPassword(password: string): Promise<string> {
  assertPasswordNotTooLong(password);
  return invoke<string>("hash_password_argon2id", { password });
}

export async function verifyPassword(password: string, encoded: string): Promise<boolean> {
  assertPasswordNotTooLong(password);
  return invoke<boolean>("verify_password_argon2id", { password, encoded });
}

export function authorizeSessionOperation(request: SessionAuthRequest): Promise<boolean> {
  return invoke<boolean>("authorize_session_operation", { request });
}

// Native and database failures arrive as plain strings; callers get Errors.
async function passOn<T>(work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (error) {
    throw error instanceof Error ? error : new Error(errorText(error));
  }
}

// --- legacy scheme ----------------------------------------------------------

function toHex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

export async function legacyPasswordHash(password: string, salt: string): Promise<string> {
  let digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(`${salt}:${password}`));
  for (let round = 0; round < LEGACY_EXTRA_ROUNDS; round += 1) {
    digest = await crypto.subtle.digest("SHA-256", digest);
  }
  return toHex(digest);
}

async function passwordMatches(row: LoginUser, password: string): Promise<boolean> {
  if (row.passwordAlgo === "argon2id") return passOn(verifyPassword(password, row.passwordHash));
  return (await legacyPasswordHash(password, row.passwordSalt ?? "")) === row.passwordHash;
}

// --- the stored signed-in user ---------------------------------------------

// Outside a page (tools and tests in Node) there is no session storage; the
// user then lives in memory for the life of the process.
const memoryStore = new Map<string, string>();

function storage(): Pick<Storage, "getItem" | "setItem" | "removeItem"> {
  if (typeof window !== "undefined" && window.sessionStorage) return window.sessionStorage;
  return {
    getItem: (key) => memoryStore.get(key) ?? null,
    setItem: (key, value) => void memoryStore.set(key, value),
    removeItem: (key) => void memoryStore.delete(key),
  };
}

export function getSessionUser(): SessionUser | null {
  try {
    const text = storage().getItem(SESSION_USER_KEY);
    if (text === null) return null;
    const value = JSON.parse(text) as unknown;
    return value && typeof value === "object" ? (value as SessionUser) : null;
  } catch {
    return null;
  }
}

function storeSessionUser(user: SessionUser): void {
  storage().setItem(SESSION_USER_KEY, JSON.stringify(user));
}

export function clearSessionUser(): void {
  storage().removeItem(SESSION_USER_KEY);
}

export function isPrivilegedRole(user: Pick<SessionUser, "role"> | null | undefined): boolean {
  return !!user && (user.role === "admin" || user.role === "accounting" || user.role === "approver");
}

// --- sign-in and sign-out ---------------------------------------------------

function lockedText(lockedUntilMs: number): string {
  const time = new Date(lockedUntilMs).toLocaleTimeString("de-DE", {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
  return `Konto vorübergehend gesperrt bis ${time}.`;
}

// A name that does not exist is checked against this hash of a password nobody
// knows, with the application's own parameters: the answer then takes as long
// as for a wrong password, and its timing does not tell which names exist.
const UNKNOWN_USER_HASH =
  "$argon2id$v=19$m=19456,t=2,p=1$3JPRO7GvcniBnz/NjXJWnA$Q85IP2EvnDxBkvB7MFFP1YDDDLOwPY+hmHcOLcJLqx0";

// Sign-ins of one name run one after another. The lock check of an attempt
// must see the failures counted before it; attempts sent all at once would
// otherwise all pass the check and test as many passwords as they like.
// Letter case is folded beyond the database's ASCII lowering; that only ever
// queues a few more attempts than needed.
const signInQueues = new Map<string, Promise<unknown>>();

function oneSignInAtATime<T>(username: string, work: () => Promise<T>): Promise<T> {
  const key = username.toLowerCase();
  const previous = signInQueues.get(key) ?? Promise.resolve();
  const run = previous.then(work);
  const settled = run.then(
    () => undefined,
    () => undefined,
  );
  signInQueues.set(key, settled);
  void settled.then(() => {
    if (signInQueues.get(key) === settled) signInQueues.delete(key);
  });
  return run;
}

export function login(username: string, password: string): Promise<SessionUser | null> {
  return oneSignInAtATime(username, () => signIn(username, password));
}

async function signIn(username: string, password: string): Promise<SessionUser | null> {
  const lockout = await getLockoutState(username);
  if (lockout?.lockedUntil) {
    const lockedUntilMs = Date.parse(lockout.lockedUntil);
    if (Number.isFinite(lockedUntilMs) && lockedUntilMs > authNowMs()) throw new Error(lockedText(lockedUntilMs));
  }

  const row = await getLoginUser(username);
  if (!row) {
    await passOn(verifyPassword(password, UNKNOWN_USER_HASH));
    await recordFailedLogin(username);
    return null;
  }

  if (!(await passwordMatches(row, password))) {
    await recordFailedLogin(username);
    return null;
  }
  if (row.passwordAlgo !== "argon2id") {
    // A legacy password below the native minimum cannot be re-hashed; the
    // sign-in then fails with the hasher's text and only a reset helps.
    const encoded = await passOn(hashPassword(password));
    await storeArgon2Hash(row.id, encoded);
    await logSecurityEvent({ userId: row.id, username: row.username, eventType: "password_migrated_argon2id" });
  }

  await recordSuccessfulLogin(row.id, row.username);
  await touchLastLogin(row.id);
  const sessionId = await createSession(row.id);
  const user: SessionUser = {
    id: row.id,
    username: row.username,
    displayName: row.displayName,
    role: row.role,
    sessionId,
  };
  storeSessionUser(user);
  return user;
}

export async function logout(): Promise<void> {
  const user = getSessionUser();
  if (user?.sessionId) await revokeSession(user.sessionId);
  clearSessionUser();
}

// --- sessions ---------------------------------------------------------------

export async function validateSession(operation?: PrivilegedOperation | string): Promise<SessionUser | null> {
  const stored = getSessionUser();
  if (!stored?.sessionId) return null;

  const session = await getSession(stored.sessionId);
  if (!session || session.revokedAt || Number(session.active) !== 1) {
    clearSessionUser();
    return null;
  }

  const lastSeenMs = Date.parse(session.lastSeenAt);
  const nowMs = authNowMs();
  if (!Number.isFinite(lastSeenMs) || nowMs - lastSeenMs > SESSION_IDLE_LIMIT_MS) {
    await revokeSession(session.id);
    clearSessionUser();
    return null;
  }

  if (operation !== undefined) {
    const allowed = await passOn(
      authorizeSessionOperation({
        session_id: stored.sessionId,
        operation,
        role: session.role,
        revoked: false,
        last_seen_epoch_ms: lastSeenMs,
        now_epoch_ms: nowMs,
      }),
    );
    if (allowed !== true) throw new Error(NOT_AUTHORIZED_TEXT);
  }

  await touchSession(session.id);
  return stored;
}

export async function requireSession(operation: PrivilegedOperation | string): Promise<true> {
  const user = await validateSession(operation);
  if (!user) throw new Error(NOT_SIGNED_IN_TEXT);
  return true;
}

export async function mustChangePassword(user: Pick<SessionUser, "id"> | null | undefined): Promise<boolean> {
  if (!user) return false;
  return getMustChangePassword(user.id);
}

// --- passwords ----------------------------------------------------------------

export interface NewUserWithPassword {
  username: string;
  displayName: string;
  role: string;
  password: string;
}

export async function createUserWithPassword(user: NewUserWithPassword): Promise<string> {
  const passwordHash = await passOn(hashPassword(user.password));
  return createUser({
    username: user.username,
    displayName: user.displayName,
    role: user.role,
    passwordHash,
    passwordAlgo: "argon2id",
  });
}

// The checks of a password change; answers the account and the new hash.
async function checkedPasswordChange(
  user: SessionUser,
  currentPassword: string,
  newPassword: string,
): Promise<{ row: LoginUser; encoded: string }> {
  const row = await getLoginUser(user.username);
  // The lookup ignores letter case; only the signed-in account itself may be
  // changed, never a case variant that is still active beside it.
  if (!row || row.id !== user.id) throw new Error(USER_NOT_FOUND_TEXT);
  if (!(await passwordMatches(row, currentPassword))) throw new Error(WRONG_CURRENT_PASSWORD_TEXT);
  if (!hasMinimumPasswordLength(newPassword)) throw new Error(NEW_PASSWORD_TOO_SHORT_TEXT);
  return { row, encoded: await passOn(hashPassword(newPassword)) };
}

export async function changePassword(user: SessionUser, currentPassword: string, newPassword: string): Promise<void> {
  const { row, encoded } = await checkedPasswordChange(user, currentPassword, newPassword);
  await storeArgon2Hash(row.id, encoded, { userId: row.id, username: row.username, eventType: "password_changed_argon2id" });
}

export async function changePasswordAndClearFlag(
  user: SessionUser,
  currentPassword: string,
  newPassword: string,
): Promise<void> {
  const { row, encoded } = await checkedPasswordChange(user, currentPassword, newPassword);
  await storeChangedPasswordAndClearMark(row.id, encoded, { userId: row.id, username: row.username, eventType: "password_changed_argon2id" });
}

export async function resetPasswordByAdmin(userId: string, temporaryPassword: string): Promise<void> {
  const admin = await validateSession("password_reset");
  if (!admin) throw new Error(NOT_SIGNED_IN_TEXT);
  if (!hasMinimumPasswordLength(temporaryPassword)) throw new Error(TEMPORARY_PASSWORD_TOO_SHORT_TEXT);
  const encoded = await passOn(hashPassword(temporaryPassword));
  await resetUserPassword(userId, encoded, {
    userId,
    username: "",
    eventType: "admin_password_reset",
    detail: "Passwortwechsel beim nächsten Login erforderlich",
  });
}
