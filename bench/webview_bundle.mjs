// Modules of the interface, bundled for a script run inside the real web view
// through the WebDriver harness: the page's own bundle exposes nothing, so a
// benchmark brings the modules it measures along, built from the same
// sources the interface is built from.
import path from "node:path";
import { createRequire } from "node:module";
import { repoRoot } from "../tests/e2e/webdriver.mjs";

const require = createRequire(path.join(repoRoot, "ui", "package.json"));
const esbuild = require("esbuild");

// The entry's exports as the value of `globalName`, in a script that can be
// put in front of a WebDriver script's body.
export async function bundleForPage(entry, globalName) {
  const built = await esbuild.build({
    entryPoints: [path.resolve(entry)],
    bundle: true,
    format: "iife",
    globalName,
    target: "es2022",
    write: false,
    logLevel: "silent",
  });
  return built.outputFiles[0].text;
}
