// Shared by the decade benchmarks: the file, medians, the window's wait.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import type { SqlDatabase } from "../../ui/db/database";
import type { TestDatabase } from "../../ui/test/testDatabase";
import { invokeNativeAsync } from "../../ui/test/nativeCliAsync";
import { writeDecade } from "./decade";

// DECADE_FILE names a file written before (bench/decade/seed.ts); without it
// the file is written once into a private folder that the process removes.
export async function decadeFile(): Promise<string> {
  const given = process.env.DECADE_FILE;
  if (given && fs.existsSync(given)) return given;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-decade-"));
  fs.chmodSync(folder, 0o700);
  process.on("exit", () => fs.rmSync(folder, { recursive: true, force: true }));
  const file = path.join(folder, "decade.db");
  await writeDecade(file);
  return file;
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Runs `work` while a one-row select is due every 5 ms through the same
// database handle, as a page's next small read would be; answers the slowest
// wait from the moment a select was due to its answer, so time the page's
// own work holds the thread counts as well as time the select queues.
export async function oneRowLatency(db: SqlDatabase, work: () => Promise<unknown>): Promise<number> {
  let done = false;
  let slowest = 0;
  const probe = (async () => {
    while (!done) {
      const due = performance.now() + 5;
      await new Promise((resolve) => setTimeout(resolve, 5));
      await db.select("SELECT 1 AS one");
      slowest = Math.max(slowest, performance.now() - due);
    }
  })();
  try {
    await work();
  } finally {
    done = true;
    await probe;
  }
  return slowest;
}

// Sends the page's SQL to the host's own plugin (lasuro-command-cli, one
// process per statement, as the window's bridge is one round trip per
// statement) instead of the Node twin, whose line_cents is JavaScript.
export function throughNativePlugin(t: TestDatabase): void {
  t.hook = async (command, args, next) => (command.startsWith("plugin:sql|") ? invokeNativeAsync(command, args, t.env) : next());
}

// One statement through the same plugin: the baseline of a page.
export function nativeSelect(t: TestDatabase, query: string): Promise<unknown> {
  return invokeNativeAsync("plugin:sql|select", { db: "sqlite:kovarin.db", query, values: [] }, t.env);
}
