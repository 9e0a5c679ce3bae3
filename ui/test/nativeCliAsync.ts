import { execFile } from "node:child_process";
import { commandCliPath } from "./nativeCli";

// invokeNative without blocking the test worker, for the commands that take
// seconds (PDF conversion, CUPS jobs): a worker blocked that long misses
// Vitest's own messages. Same tool, same arguments, same envelope.
export function invokeNativeAsync(
  command: string,
  args: unknown,
  env: Record<string, string>,
  saveTargets: readonly string[] = [],
): Promise<unknown> {
  const options = saveTargets.flatMap((target) => ["--save-target", target]);
  return new Promise((resolve, reject) => {
    const child = execFile(
      commandCliPath(),
      [...options, command],
      { env: { ...process.env, ...env }, maxBuffer: 256 * 1024 * 1024 },
      (error, stdout, stderr) => {
        if (error) {
          reject(`lasuro-command-cli: ${stderr || error.message}`);
          return;
        }
        const envelope = JSON.parse(stdout) as { ok?: unknown; error?: string };
        if ("error" in envelope) reject(envelope.error);
        else resolve(envelope.ok);
      },
    );
    child.stdin?.end(JSON.stringify(args ?? {}));
  });
}
