import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";

// For tests only: the private CUPS scheduler of the end-to-end tests
// (cups-test-server, built with the native tests), with one PDF queue whose
// jobs land in `output`, each job replacing the one before.

export interface CupsTestServer {
  address: string;
  queue: string;
  output: string;
  stop(): Promise<void>;
}

const REPO_ROOT = path.resolve(__dirname, "..", "..");

export async function startCupsTestServer(queue = "Lasuro_Test"): Promise<CupsTestServer> {
  const tool = process.env.LASURO_CUPS_TEST_SERVER ?? path.join(REPO_ROOT, "build", "cups-test-server");
  const child = spawn(tool, [queue], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise<string>((resolve, reject) => {
    lines.once("line", resolve);
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`cups-test-server endete mit ${code}`)));
  });
  const info = JSON.parse(first) as { address: string; queue: string; output: string; error?: string };
  if (info.error) throw new Error(`CUPS-Testserver: ${info.error}`);
  return {
    address: info.address,
    queue: info.queue,
    output: info.output,
    async stop() {
      child.stdin.end();
      await new Promise<void>((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", () => resolve())));
    },
  };
}

// The text of the job that landed in the queue's file, once it reads as
// `expected`; the file is removed afterwards so the next job is read alone.
export async function printedJobText(output: string, expected: RegExp, timeoutMs = 60000): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  let text = "";
  while (Date.now() < deadline) {
    if (fs.existsSync(output) && fs.statSync(output).size > 0) {
      const run = spawnSync("pdftotext", ["-layout", output, "-"], { encoding: "utf8" });
      text = run.status === 0 ? run.stdout : "";
      if (expected.test(text)) {
        fs.rmSync(output, { force: true });
        return text;
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`Kein passender Druckauftrag in ${output}; zuletzt gelesen:\n${text}`);
}
