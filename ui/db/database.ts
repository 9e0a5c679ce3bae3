import { invoke } from "../app/bridge";
import { assertRestoreUnblocked } from "./restoreGuard";

// The web interface's only road to the database: one shared handle opened
// lazily through the SQL plugin, and one guarded write operation.

export const CONNECTION_STRING = "sqlite:kovarin.db";

export type SqlValue = string | number | boolean | null | Uint8Array | number[];

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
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

  select<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return invoke<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  async close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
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

// --- write-statement classifier -------------------------------------------
// (completed by the classifier work; kept deliberately simple until then)

export function stripLeadingSqlComments(statement: string): string {
  return statement.trimStart();
}

export function splitSqlStatements(sql: string): string[] {
  return sql.split(";").filter((piece) => piece.trim() !== "");
}

export function isWriteStatement(statement: string): boolean {
  return /^(INSERT|UPDATE|DELETE|REPLACE|CREATE|ALTER|DROP|VACUUM|REINDEX|ATTACH|DETACH|BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE)\b/i.test(
    stripLeadingSqlComments(statement),
  );
}

export function containsWriteStatement(sql: string): boolean {
  return splitSqlStatements(sql).some(isWriteStatement);
}

export function guardWriteSql(sql: string): void {
  if (containsWriteStatement(sql)) assertRestoreUnblocked();
}
