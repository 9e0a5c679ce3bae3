import { invoke, requestBodyPieces } from "./bridge";
import { assertRestoreUnblocked } from "./restoreGuard";

// The web interface's only road to the database: one shared handle opened
// lazily through the SQL plugin, and one guarded write operation.

export const CONNECTION_STRING = "sqlite:kovarin.db";

export type SqlValue = string | number | boolean | null | Uint8Array | number[];

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

// One statement of an atomic write.
export interface SqlStatement {
  query: string;
  values?: unknown[];
}

// Moves an SQL fragment's parameters ($1, $2 …) behind the `by` of the
// statement it is set into, whose values come first.
export function shiftParameters(sql: string, by: number): string {
  return sql.replace(/\$(\d+)/g, (_, n: string) => `$${Number(n) + by}`);
}

export class SqlDatabase {
  constructor(readonly path: string) {}

  static async load(connection: string): Promise<SqlDatabase> {
    const path = await invoke<string>("plugin:sql|load", { db: connection });
    return new SqlDatabase(path);
  }

  async execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute", {
      db: this.path,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  // All statements in one transaction on the plugin's side: every one of them
  // is written, or, at the first failure, none. A large batch goes out in
  // pieces of its request of `pieceChars` characters each.
  async batch(statements: readonly SqlStatement[], pieceChars = BATCH_PIECE_CHARS): Promise<ExecuteResult[]> {
    const args = { db: this.path, statements: statements.map(({ query, values }) => ({ query, values: values ?? [] })) };
    const answers =
      leastRequestChars(args.statements) <= pieceChars
        ? await invoke<[number, number][]>("plugin:sql|batch", args)
        : await batchInPieces(this.path, args, pieceChars);
    return answers.map(([rowsAffected, lastInsertId]) => ({ rowsAffected, lastInsertId }));
  }

  select<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return invoke<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  async close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}

// The web view turns a request's body into the request on the window's
// thread, at once: a bank statement's rows (some 100 MB of JSON) held the
// window for seconds. A batch larger than this goes out in pieces of this
// many characters, each its own request; the host keeps them apart until the
// last one and then runs the whole batch as one.
const BATCH_PIECE_CHARS = 4 * 1024 * 1024;

// The fewest characters the statements take in the request, cheaply counted:
// texts at their length (escapes only add), everything else at one.
function leastRequestChars(statements: readonly { query: string; values: unknown[] }[]): number {
  let chars = 0;
  for (const { query, values } of statements) {
    chars += query.length;
    for (const value of values) chars += typeof value === "string" ? value.length : Array.isArray(value) ? value.length : 1;
  }
  return chars;
}

type BatchPiece = { piece: "first"; db: string } | { piece: "next" | "last" | "abandon"; id: string };

function sendBatchPiece<T>(options: BatchPiece, bytes: Uint8Array): Promise<T> {
  return invoke<T>("plugin:sql|batch", bytes, { headers: { options: JSON.stringify(options) } });
}

// Nothing is written before the last piece has arrived: a send that fails
// half way is abandoned (the host drops a batch that failed in it itself; one
// whose answer was lost on the way is dropped here).
async function batchInPieces(db: string, args: Record<string, unknown>, pieceChars: number): Promise<[number, number][]> {
  const encoder = new TextEncoder();
  let id: string | null = null;
  const send = async (text: string, last: boolean): Promise<[number, number][] | null> => {
    const bytes = encoder.encode(text);
    if (id !== null) return sendBatchPiece({ piece: last ? "last" : "next", id }, bytes);
    id = await sendBatchPiece<string>({ piece: "first", db }, bytes);
    return last ? sendBatchPiece({ piece: "last", id }, new Uint8Array(0)) : null;
  };
  try {
    // A piece leaves once the next one is made: the last is known by then.
    let held: string | null = null;
    for await (const piece of requestBodyPieces(args, pieceChars)) {
      if (held !== null) await send(held, false);
      held = piece;
    }
    return (await send(held ?? "", true)) ?? [];
  } catch (error) {
    if (id !== null) await sendBatchPiece({ piece: "abandon", id }, new Uint8Array(0)).catch(() => undefined);
    throw error;
  }
}

let dbConnectionPromise: Promise<SqlDatabase> | null = null;

export function getDb(): Promise<SqlDatabase> {
  if (!dbConnectionPromise) dbConnectionPromise = SqlDatabase.load(CONNECTION_STRING);
  return dbConnectionPromise;
}

export function resetDbHandle(): void {
  dbConnectionPromise = null;
}

export function dbExecute(db: SqlDatabase, query: string, values: unknown[] = []): Promise<ExecuteResult> {
  try {
    guardWriteSql(query);
  } catch (error) {
    return Promise.reject(error);
  }
  return db.execute(query, values);
}

// Writes rows that must agree (an invoice with its items, a booking with its
// lines) all together or not at all. The restore guard sees every statement
// before any is sent, so a blocked write refuses the whole set.
export function dbTransaction(statements: readonly SqlStatement[]): Promise<ExecuteResult[]>;
export function dbTransaction(db: SqlDatabase, statements: readonly SqlStatement[]): Promise<ExecuteResult[]>;
export async function dbTransaction(
  first: SqlDatabase | readonly SqlStatement[],
  second?: readonly SqlStatement[],
): Promise<ExecuteResult[]> {
  const statements = first instanceof SqlDatabase ? (second ?? []) : first;
  for (const { query } of statements) guardWriteSql(query);
  const db = first instanceof SqlDatabase ? first : await getDb();
  return db.batch(statements);
}

// --- write-statement classifier -------------------------------------------
// The split exists only to classify: the plugin itself runs exactly one
// statement per call and refuses any second one.

const WRITE_KEYWORD_PATTERN =
  /^(?:INSERT|UPDATE|DELETE|REPLACE|CREATE|ALTER|DROP|VACUUM|REINDEX|ATTACH|DETACH|BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE)\b/i;
const PRAGMA_ASSIGNMENT_PATTERN = /^PRAGMA\s+[A-Za-z0-9_.]+\s*=/i;
// The later word is searched anywhere, literals and comments included: a
// false alarm only refuses while the guard blocks anyway.
const WRITING_CTE_PATTERN = /^WITH\b[\s\S]*\b(?:INSERT|UPDATE|DELETE|REPLACE)\b/i;

export const writeStatementPatterns: readonly RegExp[] = [
  WRITE_KEYWORD_PATTERN,
  PRAGMA_ASSIGNMENT_PATTERN,
  WRITING_CTE_PATTERN,
];

// Whitespace between two leading comments is skipped as well: an indented
// second comment line must not hide the statement behind it from the guard.
export function stripLeadingSqlComments(statement: string): string {
  let rest = statement.trimStart();
  for (;;) {
    if (rest.startsWith("--")) {
      const newline = rest.indexOf("\n");
      rest = newline === -1 ? "" : rest.slice(newline + 1);
    } else if (rest.startsWith("/*")) {
      const end = rest.indexOf("*/", 2);
      rest = end === -1 ? "" : rest.slice(end + 2);
    } else {
      return rest;
    }
    rest = rest.trimStart();
  }
}

export function splitSqlStatements(sql: string): string[] {
  const statements: string[] = [];
  let piece = "";
  let quote: "'" | '"' | null = null;
  let inLineComment = false;
  let inBlockComment = false;
  const finishPiece = () => {
    if (piece.trim() !== "") statements.push(piece);
    piece = "";
  };
  for (let i = 0; i < sql.length; i += 1) {
    const ch = sql[i];
    const next = sql[i + 1];
    if (inLineComment) {
      piece += ch;
      if (ch === "\n") inLineComment = false;
    } else if (inBlockComment) {
      piece += ch;
      if (ch === "*" && next === "/") {
        piece += next;
        i += 1;
        inBlockComment = false;
      }
    } else if (quote) {
      piece += ch;
      if (ch === quote) {
        if (next === quote) {
          piece += next;
          i += 1;
        } else {
          quote = null;
        }
      }
    } else if (ch === "-" && next === "-") {
      piece += ch + next;
      i += 1;
      inLineComment = true;
    } else if (ch === "/" && next === "*") {
      piece += ch + next;
      i += 1;
      inBlockComment = true;
    } else if (ch === "'" || ch === '"') {
      piece += ch;
      quote = ch;
    } else if (ch === ";") {
      finishPiece();
    } else {
      piece += ch;
    }
  }
  finishPiece();
  return statements;
}

export function isWriteStatement(statement: string): boolean {
  const text = stripLeadingSqlComments(statement);
  return writeStatementPatterns.some((pattern) => pattern.test(text));
}

export function containsWriteStatement(sql: string): boolean {
  return splitSqlStatements(sql).some(isWriteStatement);
}

export function guardWriteSql(sql: string): void {
  if (containsWriteStatement(sql)) assertRestoreUnblocked();
}
