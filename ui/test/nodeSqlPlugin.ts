import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";
import type { InvokeArgs, InvokeOptions } from "../db/bridge";
import { lineCents, vatCents } from "../lib/money";

// Node implementation of the host's SQL plugin for tests: same commands, same
// answers, same refusal texts, on a real SQLite file. The table in
// tests/contract/sql_cases.json holds both implementations to one behaviour.
//
// Like the real bridge, a failure rejects with the plain message text (a
// string, never an Error), and values travel as JSON: whatever JSON would turn
// into null (NaN, undefined in a list) arrives as null.

export const MULTIPLE_STATEMENTS_TEXT = "Pro Aufruf ist nur eine SQL-Anweisung erlaubt; es wurde nichts ausgeführt.";
export const EMPTY_STATEMENT_TEXT = "Die SQL-Anweisung ist leer.";
export const REFUSED_STATEMENT_TEXT =
  "Die SQL-Anweisung ist nicht erlaubt: andere Datenbankdateien, VACUUM, Erweiterungen und Änderungen an den Datenbankeinstellungen sind gesperrt; es wurde nichts ausgeführt.";
export const BATCH_TRANSACTION_TEXT =
  "Eine Anweisung der Sammelausführung darf keine Transaktion beginnen, beenden oder zurücksetzen; es wurde nichts ausgeführt.";
export const SELECT_ANSWER_TOO_LARGE_TEXT =
  "Das Ergebnis der Abfrage ist größer als 256 MB und wird nicht übertragen; bitte die Auswahl eingrenzen.";
// Bytes of a select's answer as JSON text, as the host counts them.
const MAX_SELECT_ANSWER_BYTES = 256 * 1024 * 1024;
const UNSUPPORTED_PLACEHOLDER_TEXT = "Die SQL-Anweisung enthält einen Platzhalter, der nicht die Form $1, $2, … hat.";
const missingValueText = (n: string) => `Für den Platzhalter $${n} fehlt ein Wert.`;
const unsupportedValueText = (n: number) =>
  `Der Wert für $${n} hat einen nicht unterstützten Typ (erlaubt: null, Wahrheitswert, Zahl, Text, Liste von Bytes).`;
const badConnectionText = (db: string) =>
  `Ungültige Datenbankangabe "${db}": erwartet wird sqlite:<Dateiname> im Konfigurationsordner.`;

const BAD_PIECE_TEXT = "Ungültige Anfrage an das SQL-Modul: piece.";
export const STAGED_BATCH_TOO_LARGE_TEXT =
  "Die Sammelausführung ist größer als 256 MB und wird nicht angenommen; es wurde nichts ausgeführt.";
export const STAGED_BATCH_UNKNOWN_TEXT = "Die Sammelausführung wurde nicht begonnen oder schon abgebrochen; es wurde nichts ausgeführt.";
// What all unfinished batches sent in pieces may hold together, and how long
// one may wait for its next piece, as on the host.
const MAX_STAGED_BATCH_BYTES = 256 * 1024 * 1024;
const STAGED_BATCH_IDLE_MS = 10 * 60 * 1000;

const SQL_PREFIX = "plugin:sql|";
// The host reads the request as JSON; a lone surrogate half, which the page
// writes as an escape like \ud800, is no Unicode text to its parser.
const BAD_REQUEST_TEXT = "Ungültige Anfrage an das SQL-Modul.";
const BUSY_TIMEOUT_MS = 5000;
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

// One entry per plugin call, in order; tests count the statements a
// repository function sends.
export interface SqlLogEntry {
  command: string;
  query?: string;
}

export interface NodeSqlPlugin {
  invoke(command: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  // The bytes that batches sent in pieces hold on their way in.
  readonly stagedBytes: number;
  close(): void;
  readonly dir: string;
  readonly log: SqlLogEntry[];
}

function holdsLoneSurrogate(args: Record<string, unknown>): boolean {
  let found = false;
  JSON.stringify(args, (key, value: unknown) => {
    if (/\p{Cs}/u.test(key) || (typeof value === "string" && /\p{Cs}/u.test(value))) found = true;
    return value;
  });
  return found;
}

// The bridge's description of a JSON value of the wrong type.
function describeUnexpected(value: unknown): string {
  if (value === null) return "null";
  if (typeof value === "boolean") return `boolean \`${value}\``;
  if (typeof value === "number") return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  if (typeof value === "string") return `string ${JSON.stringify(value)}`;
  if (Array.isArray(value)) return "sequence";
  return "map";
}

function isByteList(value: unknown): value is number[] {
  return (
    Array.isArray(value) && value.every((item) => typeof item === "number" && Number.isInteger(item) && item >= 0 && item <= 255)
  );
}

// A JSON number is whole when its text has no fraction or exponent; the host
// binds such a number as a 64-bit integer when it fits, else as a double.
function bindNumber(value: number): number | bigint {
  const text = JSON.stringify(value);
  if (/^-?\d+$/.test(text)) {
    const whole = BigInt(text);
    if (whole >= INT64_MIN && whole <= INT64_MAX) return whole;
  }
  return value;
}

function bindValue(value: unknown): unknown {
  if (value === null) return null;
  if (typeof value === "boolean") return value ? 1n : 0n;
  if (typeof value === "number") return bindNumber(value);
  if (typeof value === "string") return value;
  return Buffer.from(value as number[]);
}

function namedValues(values: unknown[]): Record<string, unknown> {
  values.forEach((value, index) => {
    const supported =
      value === null || typeof value === "boolean" || typeof value === "number" || typeof value === "string" || isByteList(value);
    if (!supported) throw unsupportedValueText(index + 1);
  });
  const named: Record<string, unknown> = {};
  values.forEach((value, index) => {
    named[String(index + 1)] = bindValue(value);
  });
  return named;
}

function columnValue(value: unknown): unknown {
  if (typeof value === "bigint") return Number(value);
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (Buffer.isBuffer(value)) return Array.from(value);
  return value;
}

// The fewest bytes a row takes as JSON text before it is built: its texts at
// one byte a character, its blobs at two ("0,") a byte.
function leastRowSize(cells: unknown[]): number {
  let size = 0;
  for (const cell of cells) {
    if (typeof cell === "string") size += cell.length;
    else if (Buffer.isBuffer(cell)) size += 2 * cell.length;
  }
  return size;
}

// better-sqlite3 words some refusals itself; the host words them in German.
function refusalText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  if (error instanceof RangeError || error instanceof TypeError) {
    if (message.includes("contains more than one statement")) return MULTIPLE_STATEMENTS_TEXT;
    if (message.includes("contains no statements")) return EMPTY_STATEMENT_TEXT;
    const missing = /^Missing named parameter "(.*)"$/.exec(message);
    if (missing) return /^[1-9]\d*$/.test(missing[1]) ? missingValueText(missing[1]) : UNSUPPORTED_PLACEHOLDER_TEXT;
    if (message.includes("Too few parameter values") || message.includes("Missing named parameters"))
      return UNSUPPORTED_PLACEHOLDER_TEXT;
  }
  return message;
}

// --- the host's authorizer, rebuilt on the statement's tokens ----------------
// better-sqlite3 offers no authorizer, and preparing a statement is already
// too late (a flag pragma takes effect while it is prepared), so the first
// statement of the text is classified from SQLite's own token rules: blanks
// are only space, tab, newline, form feed and carriage return; comments,
// strings and quoted names are single tokens, so a keyword inside them counts
// for nothing. The host refuses the same statements through
// sqlite3_set_authorizer; the shared contract table keeps both in step.

type TokenKind = "word" | "name" | "string" | "other";
interface Token {
  kind: TokenKind;
  text: string; // words as written, quoted names and strings without their quotes
}

const SQL_BLANKS = " \t\n\f\r";
const isWordStart = (ch: string) => /[A-Za-z_]/.test(ch) || ch.charCodeAt(0) >= 0x80;
const isWordPart = (ch: string) => /[A-Za-z0-9_$]/.test(ch) || ch.charCodeAt(0) >= 0x80;

// The tokens of the first statement: up to the first ";" that follows one.
function firstStatementTokens(sql: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  const quoted = (close: string, doubled: boolean): string => {
    let text = "";
    i += 1;
    while (i < sql.length) {
      if (sql[i] === close) {
        if (doubled && sql[i + 1] === close) {
          text += close;
          i += 2;
          continue;
        }
        i += 1;
        return text;
      }
      text += sql[i];
      i += 1;
    }
    return text;
  };
  while (i < sql.length) {
    const ch = sql[i];
    if (SQL_BLANKS.includes(ch)) {
      i += 1;
    } else if (ch === "-" && sql[i + 1] === "-") {
      const newline = sql.indexOf("\n", i);
      i = newline === -1 ? sql.length : newline + 1;
    } else if (ch === "/" && sql[i + 1] === "*") {
      const end = sql.indexOf("*/", i + 2);
      i = end === -1 ? sql.length : end + 2;
    } else if (ch === ";") {
      if (tokens.length > 0) return tokens;
      i += 1;
    } else if (ch === "'") {
      tokens.push({ kind: "string", text: quoted("'", true) });
    } else if (ch === '"' || ch === "`") {
      tokens.push({ kind: "name", text: quoted(ch, true) });
    } else if (ch === "[") {
      tokens.push({ kind: "name", text: quoted("]", false) });
    } else if (isWordStart(ch)) {
      let end = i + 1;
      while (end < sql.length && isWordPart(sql[end])) end += 1;
      tokens.push({ kind: "word", text: sql.slice(i, end) });
      i = end;
    } else {
      tokens.push({ kind: "other", text: ch });
      i += 1;
    }
  }
  return tokens;
}

const PRAGMA_INSPECTIONS = new Set([
  "table_info",
  "table_xinfo",
  "index_list",
  "index_info",
  "index_xinfo",
  "foreign_key_list",
  "foreign_key_check",
  "integrity_check",
  "quick_check",
]);
const READABLE_SETTINGS = new Set(["user_version", "foreign_keys", "journal_mode", "synchronous", "data_version"]);

function pragmaAllowed(name: string, hasArgument: boolean): boolean {
  const lower = name.toLowerCase();
  if (PRAGMA_INSPECTIONS.has(lower) || lower === "foreign_keys") return true;
  return !hasArgument && READABLE_SETTINGS.has(lower);
}

const TRANSACTION_KEYWORDS = new Set(["BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"]);

interface Refusal {
  // What the host refuses while it prepares the statement, and what only
  // when it runs it (a pragma table function is opened while stepping).
  atPrepare: string | null;
  atStep: string | null;
}

function authorizerRefusal(sql: string, inBatch: boolean): Refusal {
  const tokens = firstStatementTokens(sql);
  const upper = (index: number) => (tokens[index]?.kind === "word" ? tokens[index].text.toUpperCase() : "");
  let start = 0;
  if (upper(0) === "EXPLAIN") start = upper(1) === "QUERY" && upper(2) === "PLAN" ? 3 : 1;
  const keyword = upper(start);
  let atPrepare: string | null = null;
  if (keyword === "ATTACH" || keyword === "DETACH") atPrepare = REFUSED_STATEMENT_TEXT;
  if (inBatch && TRANSACTION_KEYWORDS.has(keyword)) atPrepare = BATCH_TRANSACTION_TEXT;
  if (keyword === "PRAGMA") {
    let at = start + 1;
    if (tokens[at + 1]?.text === "." && tokens[at + 1]?.kind === "other") at += 2;
    const name = tokens[at]?.kind === "other" ? "" : (tokens[at]?.text ?? "");
    const next = tokens[at + 1];
    const hasArgument = next?.kind === "other" && (next.text === "=" || next.text === "(");
    if (!pragmaAllowed(name, hasArgument)) atPrepare = REFUSED_STATEMENT_TEXT;
  }
  let atStep: string | null = null;
  tokens.forEach((token, index) => {
    if (token.kind === "string" || token.kind === "other") return;
    const lower = token.text.toLowerCase();
    if (token.kind === "word" && lower === "load_extension" && tokens[index + 1]?.text === "(") atPrepare ??= REFUSED_STATEMENT_TEXT;
    if (lower.startsWith("pragma_") && !pragmaAllowed(lower.slice("pragma_".length), false)) atStep = REFUSED_STATEMENT_TEXT;
  });
  // VACUUM attaches its target when it runs; the host refuses it then.
  if (keyword === "VACUUM" && start === 0) atStep = REFUSED_STATEMENT_TEXT;
  return { atPrepare, atStep };
}

function databaseFile(dir: string, db: string): string {
  if (!db.startsWith("sqlite:")) throw badConnectionText(db);
  const relative = db.slice("sqlite:".length);
  const parts = relative.split("/");
  if (
    relative === "" ||
    relative.includes("\0") ||
    path.isAbsolute(relative) ||
    parts.some((part) => part === ".." || part === ".") ||
    parts[parts.length - 1] === ""
  )
    throw badConnectionText(db);
  return path.join(dir, relative);
}

// --- the document totals functions the host registers on every connection ---
// line_cents(quantity, unit_price) and vat_cents(net_cents, vat_rate) by the
// rule of documentTotals; the refusals word what the host's functions say.

const MONEY_PREFIX = "Betrag nicht berechenbar: ";

// A stored amount as the host reads it: NULL is missing, an integer the
// double it denotes, text and blobs no number at all.
function sqlNumber(value: unknown, what: string): number | null {
  if (value === null || value === undefined) return null;
  if (typeof value === "bigint") return Number(value);
  if (typeof value !== "number") throw new Error(`${MONEY_PREFIX}${what} ist keine Zahl.`);
  // money.ts names the value as well; the host does not.
  if (!Number.isFinite(value)) throw new Error(`${MONEY_PREFIX}${what} ist keine endliche Zahl.`);
  return value;
}

function moneyError(error: unknown): Error {
  return error instanceof Error ? new Error(error.message) : new Error(String(error));
}

function registerDocumentTotalsFunctions(conn: Database.Database): void {
  conn.function("line_cents", { deterministic: true }, (quantity: unknown, unitPrice: unknown) => {
    const q = sqlNumber(quantity, "Die Menge");
    const p = sqlNumber(unitPrice, "Der Einzelpreis");
    try {
      return lineCents(q, p);
    } catch (error) {
      throw moneyError(error);
    }
  });
  conn.function("vat_cents", { deterministic: true }, (netCents: unknown, vatRate: unknown) => {
    let net = 0;
    if (netCents !== null && netCents !== undefined) {
      const value = typeof netCents === "bigint" ? Number(netCents) : netCents;
      if (typeof value !== "number" || !Number.isFinite(value) || !Number.isInteger(value)) {
        throw new Error(`${MONEY_PREFIX}Der Nettobetrag ist keine ganze Zahl von Cent.`);
      }
      net = value;
    }
    const rate = sqlNumber(vatRate, "Der Steuersatz");
    try {
      return vatCents(net, rate);
    } catch (error) {
      throw moneyError(error);
    }
  });
}

interface StagedBatch {
  db: string;
  pieces: Buffer[];
  bytes: number;
  touched: number;
}

export function createNodeSqlPlugin(dir: string): NodeSqlPlugin {
  const pools = new Map<string, Database.Database>();
  const log: SqlLogEntry[] = [];
  const staged = new Map<string, StagedBatch>();
  let stagedBytes = 0;
  let lastStagedId = 0;
  const unstage = (id: string) => {
    const batch = staged.get(id);
    if (!batch) return;
    stagedBytes -= batch.bytes;
    staged.delete(id);
  };

  const open = (db: string): Database.Database => {
    const existing = pools.get(db);
    if (existing) return existing;
    const file = databaseFile(dir, db);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const conn = new Database(file, { timeout: BUSY_TIMEOUT_MS });
    try {
      conn.pragma("foreign_keys = ON");
      conn.pragma("journal_mode = WAL");
      conn.pragma("synchronous = FULL");
      conn.pragma("cache_size = -16384");
      registerDocumentTotalsFunctions(conn);
    } catch (error) {
      conn.close();
      throw error;
    }
    pools.set(db, conn);
    return conn;
  };

  const prepare = (db: string, query: string, values: unknown[], inBatch = false) => {
    // SQLite reads up to a NUL byte; the host counts what follows one as a
    // further statement, after the part before it has been prepared.
    const nul = query.indexOf("\0");
    const text = nul === -1 ? query : query.slice(0, nul);
    const refusal = authorizerRefusal(text, inBatch);
    if (refusal.atPrepare) throw refusal.atPrepare;
    const stmt = open(db).prepare(text).safeIntegers(true);
    if (nul !== -1) throw MULTIPLE_STATEMENTS_TEXT;
    const named = namedValues(values);
    if (refusal.atStep) throw refusal.atStep;
    return { stmt, named };
  };

  const runToEnd = (stmt: Database.Statement, named: Record<string, unknown>): [number, number] => {
    const info = stmt.run(named);
    return [info.changes, Number(info.lastInsertRowid)];
  };

  const valuesArg = (holder: Record<string, unknown>, command: string, key: string): unknown[] => {
    const raw = holder.values ?? [];
    if (!Array.isArray(raw))
      throw `invalid args \`${key}\` for command \`${command}\`: invalid type: ${describeUnexpected(raw)}, expected a sequence`;
    // The page's values reach the host as JSON.
    return JSON.parse(JSON.stringify(raw)) as unknown[];
  };

  const batch = (db: string, args: Record<string, unknown>): [number, number][] => {
    const prefix = "invalid args `statements` for command `batch`: ";
    if (!("statements" in args)) throw `${prefix}command batch missing required key statements`;
    const raw = args.statements;
    if (!Array.isArray(raw)) throw `${prefix}invalid type: ${describeUnexpected(raw)}, expected a sequence`;
    const entries = raw.map((entry: unknown) => {
      if (entry === null || typeof entry !== "object" || Array.isArray(entry))
        throw `${prefix}invalid type: ${describeUnexpected(entry)}, expected a map`;
      const holder = entry as Record<string, unknown>;
      if (!("query" in holder)) throw `${prefix}missing field \`query\``;
      if (typeof holder.query !== "string") throw `${prefix}invalid type: ${describeUnexpected(holder.query)}, expected a string`;
      return { query: holder.query, values: valuesArg(holder, "batch", "statements") };
    });
    if (entries.length === 0) return [];
    const conn = open(db);
    conn.exec("BEGIN IMMEDIATE");
    try {
      const answers = entries.map((entry) => {
        const { stmt, named } = prepare(db, entry.query, entry.values, true);
        return runToEnd(stmt, named);
      });
      conn.exec("COMMIT");
      return answers;
    } catch (error) {
      if (conn.inTransaction) conn.exec("ROLLBACK");
      throw error;
    }
  };

  const run = (command: string, args: Record<string, unknown>): unknown => {
    const name = command.slice(SQL_PREFIX.length);
    const text = (key: string): string => {
      if (!(key in args)) throw `invalid args \`${key}\` for command \`${name}\`: command ${name} missing required key ${key}`;
      const value = args[key];
      if (typeof value !== "string")
        throw `invalid args \`${key}\` for command \`${name}\`: invalid type: ${describeUnexpected(value)}, expected a string`;
      return value;
    };
    const db = text("db");
    if (name === "batch") return batch(db, args);
    if (name === "load") {
      open(db);
      return db;
    }
    if (name === "close") {
      for (const [id, batch] of staged) if (batch.db === db) unstage(id);
      const conn = pools.get(db);
      if (!conn) return false;
      conn.close();
      pools.delete(db);
      return true;
    }
    const query = text("query");
    const values = valuesArg(args, name, "values");
    const { stmt, named } = prepare(db, query, values);

    if (name === "execute") return runToEnd(stmt, named);
    if (!stmt.reader) {
      stmt.run(named);
      return [];
    }
    const columns = stmt.columns().map((column) => column.name);
    // Rows are taken one at a time and counted as the host counts them, so
    // that an answer past the bound ends there, as the host's does.
    const rows: Record<string, unknown>[] = [];
    let size = 2; // "[" and "]"
    for (const cells of stmt.raw(true).iterate(named) as IterableIterator<unknown[]>) {
      if (size + leastRowSize(cells) > MAX_SELECT_ANSWER_BYTES) throw SELECT_ANSWER_TOO_LARGE_TEXT;
      const row: Record<string, unknown> = {};
      cells.forEach((cell, index) => {
        // defineProperty: a column called "__proto__" stays a plain key, as in JSON.
        Object.defineProperty(row, columns[index], {
          value: columnValue(cell),
          enumerable: true,
          writable: true,
          configurable: true,
        });
      });
      size += Buffer.byteLength(JSON.stringify(row)) + (rows.length > 0 ? 1 : 0);
      if (size > MAX_SELECT_ANSWER_BYTES) throw SELECT_ANSWER_TOO_LARGE_TEXT;
      rows.push(row);
    }
    return rows;
  };

  // One piece of a batch sent in several requests (see the host's plugin):
  // the pieces' bytes, joined, are the batch's request text; nothing is run
  // before the last, a failed piece drops the batch, and a refused one drops
  // the batch it names.
  const runPiece = (name: string, options: unknown, bytes: Uint8Array): unknown => {
    const holder = options !== null && typeof options === "object" && !Array.isArray(options) ? (options as Record<string, unknown>) : {};
    const piece = holder.piece;
    const named = holder[piece === "first" ? "db" : "id"];
    if (name !== "batch" || (piece !== "first" && piece !== "next" && piece !== "last" && piece !== "abandon") || typeof named !== "string") {
      if (piece !== "first" && typeof holder.id === "string") unstage(holder.id);
      throw BAD_PIECE_TEXT;
    }
    const now = Date.now();
    for (const [id, batch] of staged) if (now - batch.touched > STAGED_BATCH_IDLE_MS) unstage(id);
    let id = named;
    let batch = staged.get(id);
    if (piece === "first") {
      id = String(++lastStagedId);
      batch = { db: named, pieces: [], bytes: 0, touched: now };
      staged.set(id, batch);
    } else if (!batch) {
      if (piece === "abandon") return null;
      throw STAGED_BATCH_UNKNOWN_TEXT;
    }
    if (piece === "abandon") {
      unstage(id);
      return null;
    }
    if (bytes.length > MAX_STAGED_BATCH_BYTES - stagedBytes) {
      unstage(id);
      throw STAGED_BATCH_TOO_LARGE_TEXT;
    }
    batch.pieces.push(Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength));
    batch.bytes += bytes.length;
    batch.touched = now;
    stagedBytes += bytes.length;
    if (piece !== "last") return piece === "first" ? id : null;
    unstage(id);
    let body: unknown;
    try {
      body = JSON.parse(new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(Buffer.concat(batch.pieces)));
    } catch {
      throw BAD_REQUEST_TEXT;
    }
    if (body === null || typeof body !== "object" || Array.isArray(body)) throw BAD_REQUEST_TEXT;
    const args = body as Record<string, unknown>;
    if (args.db !== batch.db) throw BAD_PIECE_TEXT;
    if (holdsLoneSurrogate(args)) throw BAD_REQUEST_TEXT;
    return run(SQL_PREFIX + name, args);
  };

  return {
    dir,
    log,
    get stagedBytes() {
      return stagedBytes;
    },
    async invoke(command, rawArgs, options) {
      const args = rawArgs instanceof Uint8Array ? null : (rawArgs as Record<string, unknown>);
      log.push({ command, query: typeof args?.query === "string" ? args.query : undefined });
      const name = command.startsWith(SQL_PREFIX) ? command.slice(SQL_PREFIX.length) : "";
      if (!["load", "execute", "select", "batch", "close"].includes(name)) throw `Command ${command} not found`;
      const pieceOptions = options?.headers?.options;
      if (pieceOptions !== undefined) {
        let parsed: unknown = null;
        try {
          parsed = JSON.parse(pieceOptions);
        } catch {
          // an options header that is no JSON names no piece
        }
        // The page's bytes may come from another realm (a test's DOM window).
        const bytes = ArrayBuffer.isView(rawArgs)
          ? new Uint8Array(rawArgs.buffer, rawArgs.byteOffset, rawArgs.byteLength)
          : new TextEncoder().encode(JSON.stringify(rawArgs));
        try {
          return runPiece(name, parsed, bytes);
        } catch (error) {
          throw typeof error === "string" ? error : refusalText(error);
        }
      }
      if (args === null)
        throw `invalid args \`db\` for command \`${name}\`: command ${name} expected a value for key db but the IPC call used a bytes payload`;
      if (holdsLoneSurrogate(args)) throw BAD_REQUEST_TEXT;
      try {
        return run(command, args);
      } catch (error) {
        throw typeof error === "string" ? error : refusalText(error);
      }
    },
    close() {
      for (const conn of pools.values()) conn.close();
      pools.clear();
    },
  };
}
