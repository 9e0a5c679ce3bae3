import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

// Runs one of the host's own commands through the command-line test tool, so
// tests of the web interface get the real native behaviour. The tool is built
// by CMake; LASURO_COMMAND_CLI may name it explicitly.

const REPO_ROOT = path.resolve(__dirname, "..", "..");

export function commandCliPath(): string {
  const explicit = process.env.LASURO_COMMAND_CLI;
  if (explicit) return explicit;
  for (const dir of ["build", "build-core"]) {
    const candidate = path.join(REPO_ROOT, dir, "lasuro-command-cli");
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error("lasuro-command-cli ist nicht gebaut (cmake --build build).");
}

// `env` names the folders the command sees (HOME, XDG_CONFIG_HOME, …).
// `saveTargets` are the paths the save dialog answered so far: the window's
// bridge records them for the PDF exports, which write nowhere else outside
// the PDF folder, and the tool takes them as options.
export function invokeNative(
  command: string,
  args: unknown,
  env: Record<string, string>,
  saveTargets: readonly string[] = [],
): Promise<unknown> {
  const options = saveTargets.flatMap((target) => ["--save-target", target]);
  const run = spawnSync(commandCliPath(), [...options, command], {
    input: JSON.stringify(args ?? {}),
    env: { ...process.env, ...env },
    encoding: "utf8",
  });
  if (run.status !== 0) return Promise.reject(`lasuro-command-cli: ${run.stderr}`);
  const envelope = JSON.parse(run.stdout) as { ok?: unknown; error?: string };
  return "error" in envelope ? Promise.reject(envelope.error) : Promise.resolve(envelope.ok);
}
