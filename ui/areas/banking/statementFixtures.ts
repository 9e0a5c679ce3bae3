import { spawnSync } from "node:child_process";

// For tests only: statement bytes in Windows-1252, as German banks export
// their CSV files, converted by iconv.
export function windows1252(text: string): Uint8Array {
  const converted = spawnSync("iconv", ["-f", "UTF-8", "-t", "WINDOWS-1252"], { input: text });
  if (converted.status !== 0) throw new Error(`iconv: ${converted.stderr.toString()}`);
  return new Uint8Array(converted.stdout);
}
