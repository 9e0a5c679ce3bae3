// A private CUPS scheduler with one PDF queue for the end-to-end tests, run by
// the cups-test-server tool (built with the native tests).
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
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

// The text of the job that landed in the queue's file, once the whole file
// reads as `expected`: the scheduler writes the file while the job runs, so
// a file that is there may not be whole yet, longer so on a busy machine.
export async function printedJobText(output, expected = /\S/, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  let text = "";
  while (Date.now() < deadline) {
    if (fs.existsSync(output) && fs.statSync(output).size > 0) {
      const run = spawnSync("pdftotext", ["-layout", output, "-"], { encoding: "utf8" });
      text = run.status === 0 ? run.stdout : "";
      if (expected.test(text)) return text;
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`Kein passender Druckauftrag in ${output}; zuletzt gelesen:\n${text}`);
}
