// A private CUPS scheduler with one PDF queue for the end-to-end tests, run by
// the cups-test-server tool (built with the native tests).
import { spawn } from "node:child_process";
import path from "node:path";
import readline from "node:readline";
import { repoRoot } from "./webdriver.mjs";

export async function startCupsServer(queue = "Lasuro_Test") {
  const tool = process.env.LASURO_CUPS_TEST_SERVER ?? path.join(repoRoot, "build", "cups-test-server");
  const child = spawn(tool, [queue], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`cups-test-server endete mit ${code}`)));
  });
  const info = JSON.parse(first);
  if (info.error) throw new Error(`CUPS-Testserver: ${info.error}`);
  return {
    ...info,
    async stop() {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}
