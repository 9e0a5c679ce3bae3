import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";
import type { InvokeArgs } from "../app/bridge";

// Node implementation of the host's SQL plugin for tests: same commands, same
// answers, same refusal texts, on a real SQLite file. The table in
// tests/contract/sql_cases.json holds both implementations to one behaviour.
//
// Like the real bridge, a failure rejects with the plain message text (a
// string, never an Error), and values travel as JSON: whatever JSON would turn
// into null (NaN, undefined in a list) arrives as null.

export const MULTIPLE_STATEMENTS_TEXT = "Pro Aufruf ist nur eine SQL-Anweisung erlaubt; es wurde nichts ausgeführt.";
export const EMPTY_STATEMENT_TEXT = "Die SQL-Anweisung ist leer.";
const UNSUPPORTED_PLACEHOLDER_TEXT = "Die SQL-Anweisung enthält einen Platzhalter, der nicht die Form $1, $2, … hat.";
const missingValueText = (n: string) => `Für den Platzhalter $${n} fehlt ein Wert.`;
const unsupportedValueText = (n: number) =>
  `Der Wert für $${n} hat einen nicht unterstützten Typ (erlaubt: null, Wahrheitswert, Zahl, Text, Liste von Bytes).`;
const badConnectionText = (db: string) =>
  `Ungültige Datenbankangabe "${db}": erwartet wird sqlite:<Dateiname> im Konfigurationsordner.`;

const SQL_PREFIX = "plugin:sql|";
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
  invoke(command: string, args: InvokeArgs): Promise<unknown>;
  close(): void;
  readonly dir: string;
  readonly log: SqlLogEntry[];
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

export function createNodeSqlPlugin(dir: string): NodeSqlPlugin {
  const pools = new Map<string, Database.Database>();
  const log: SqlLogEntry[] = [];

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
    } catch (error) {
      conn.close();
      throw error;
    }
    pools.set(db, conn);
    return conn;
  };

  const prepare = (db: string, query: string, values: unknown[]) => {
    // SQLite reads up to a NUL byte; the host counts what follows one as a
    // further statement, after the part before it has been prepared.
    const nul = query.indexOf("\0");
    const stmt = open(db)
      .prepare(nul === -1 ? query : query.slice(0, nul))
      .safeIntegers(true);
    if (nul !== -1) throw MULTIPLE_STATEMENTS_TEXT;
    return { stmt, named: namedValues(values) };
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
    if (name === "load") {
      open(db);
      return db;
    }
    if (name === "close") {
      const conn = pools.get(db);
      if (!conn) return false;
      conn.close();
      pools.delete(db);
      return true;
    }
    const query = text("query");
    const rawValues = args.values ?? [];
    if (!Array.isArray(rawValues))
      throw `invalid args \`values\` for command \`${name}\`: invalid type: ${describeUnexpected(rawValues)}, expected a sequence`;
    // The page's values reach the host as JSON.
    const values = JSON.parse(JSON.stringify(rawValues)) as unknown[];
    const { stmt, named } = prepare(db, query, values);

    if (name === "execute") {
      const info = stmt.run(named);
      return [info.changes, Number(info.lastInsertRowid)];
    }
    if (!stmt.reader) {
      stmt.run(named);
      return [];
    }
    const columns = stmt.columns().map((column) => column.name);
    const rows = stmt.raw(true).all(named) as unknown[][];
    return rows.map((cells) => {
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
      return row;
    });
  };

  return {
    dir,
    log,
    async invoke(command, rawArgs) {
      const args = rawArgs instanceof Uint8Array ? null : (rawArgs as Record<string, unknown>);
      log.push({ command, query: typeof args?.query === "string" ? args.query : undefined });
      const name = command.startsWith(SQL_PREFIX) ? command.slice(SQL_PREFIX.length) : "";
      if (!["load", "execute", "select", "close"].includes(name)) throw `Command ${command} not found`;
      if (args === null)
        throw `invalid args \`db\` for command \`${name}\`: command ${name} expected a value for key db but the IPC call used a bytes payload`;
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
