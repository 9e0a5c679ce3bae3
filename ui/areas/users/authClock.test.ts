import path from "node:path";
import { build, type Rollup } from "vite";
import { describe, expect, it } from "vitest";
import { TEST_NOW_OFFSET_KEY } from "./authClock";

const CONFIG = path.resolve(__dirname, "..", "..", "vite.config.ts");
const CLOCK = path.resolve(__dirname, "authClock.ts");

const USER = "\0clock-user";

// A page's use of the clock, built as the interface's own build turns it out
// in the given mode.
async function builtClockUser(mode: string): Promise<string> {
  const result = (await build({
    configFile: CONFIG,
    mode,
    logLevel: "silent",
    plugins: [
      {
        name: "clock-user",
        resolveId: (id) => (id === USER ? USER : null),
        load: (id) => (id === USER ? `import { authNowMs } from ${JSON.stringify(CLOCK)}; export const now = authNowMs;` : null),
      },
    ],
    build: { write: false, minify: true, rollupOptions: { input: USER, preserveEntrySignatures: "strict" } },
  })) as Rollup.RollupOutput | Rollup.RollupOutput[];
  return [result]
    .flat()
    .flatMap((bundle) => bundle.output)
    .map((chunk) => (chunk.type === "chunk" ? chunk.code : ""))
    .join("\n");
}

describe("the sign-in clock's test shift", () => {
  it.each([
    ["production", false],
    ["test", true],
  ])("is read in a %s build: %s", async (mode, read) => {
    const code = await builtClockUser(mode);
    expect(code.includes(TEST_NOW_OFFSET_KEY)).toBe(read);
    expect(code.includes("sessionStorage")).toBe(read);
  });
});
