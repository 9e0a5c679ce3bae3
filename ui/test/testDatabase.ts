import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setInvokeImplementation, type InvokeArgs } from "../app/bridge";
import { resetDbHandle } from "../db/database";
import { resetMigrationRun, runMigrations } from "../db/migrations";
import { applyRestoreStatusResult } from "../db/restoreGuard";
import { invokeNative } from "./nativeCli";
import { createNodeSqlPlugin, type NodeSqlPlugin } from "./nodeSqlPlugin";

// A real database for tests of the web interface: a private folder that the
// Node SQL plugin and the native command tool both see as the user's home, so
// "sqlite:kovarin.db" and the native commands open the same kovarin.db.
//
//   const t = await openTestDatabase({ migrate: true });
//   … getDb() / repository calls …
//   t.dispose();

export interface InvokeCall {
  command: string;
  args: InvokeArgs;
}

export type InvokeHook = (command: string, args: InvokeArgs, next: () => Promise<unknown>) => Promise<unknown>;

export interface TestDatabase {
  readonly root: string;
  // <root>/config/de.kovarin.desktop, where kovarin.db lives.
  readonly configDir: string;
  readonly databasePath: string;
  // HOME and XDG_* for native commands.
  readonly env: Record<string, string>;
  readonly plugin: NodeSqlPlugin;
  // Every command sent through `invoke`, in order, plugin and native alike.
  readonly calls: InvokeCall[];
  // Lets a test answer or fail single commands itself; `next` sends it on.
  hook: InvokeHook | null;
  dispose(): void;
}

export interface TestDatabaseOptions {
  // Run the full migration before handing the database over.
  migrate?: boolean;
  // Start from a copy of this database file.
  copyFrom?: string;
}

export async function openTestDatabase(options: TestDatabaseOptions = {}): Promise<TestDatabase> {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-db-"));
  fs.chmodSync(root, 0o700);
  const configDir = path.join(root, "config", "de.kovarin.desktop");
  fs.mkdirSync(configDir, { recursive: true });
  const databasePath = path.join(configDir, "kovarin.db");
  if (options.copyFrom) fs.copyFileSync(options.copyFrom, databasePath, fs.constants.COPYFILE_EXCL);
  const env = {
    HOME: root,
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_DATA_HOME: path.join(root, "data"),
  };
  const plugin = createNodeSqlPlugin(configDir);
  const calls: InvokeCall[] = [];

  const testDatabase: TestDatabase = {
    root,
    configDir,
    databasePath,
    env,
    plugin,
    calls,
    hook: null,
    dispose() {
      setInvokeImplementation(null);
      resetDbHandle();
      resetMigrationRun();
      plugin.close();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };

  // Paths the save dialog answered, as the window's bridge records them.
  const saveTargets: string[] = [];
  const send = (command: string, args: InvokeArgs) =>
    command.startsWith("plugin:") ? plugin.invoke(command, args) : invokeNative(command, args, env, saveTargets);
  setInvokeImplementation(async (command, args) => {
    calls.push({ command, args });
    const hook = testDatabase.hook;
    const answer = await (hook ? hook(command, args, () => send(command, args)) : send(command, args));
    if (command === "plugin:dialog|save" && typeof answer === "string") saveTargets.push(answer);
    return answer;
  });
  resetDbHandle();
  resetMigrationRun();
  // Without a window the restore guard blocks until told otherwise; a fresh
  // test starts as a page whose native answer said "no restore happened".
  applyRestoreStatusResult({ ok: true, restartRequired: false });

  if (options.migrate) await runMigrations();
  return testDatabase;
}

// The SQL text of a recorded plugin call ("" for other commands).
export function callQuery(call: InvokeCall): string {
  const args = call.args as Record<string, unknown>;
  return typeof args.query === "string" ? args.query : "";
}
