// Reading a supplier catalogue inside the real web view, as an import does:
// the file's bytes decoded from code page 850 and parsed by the DATANORM 4
// article reader, against a plain line split of the same decoded text, in the
// same page and alternating run by run. Prints medians and the ratio; the
// decoding alone is shown too. Asserts nothing.
// Run under a display: xvfb-run -a node bench/catalogue/webview.mjs
import path from "node:path";
import { repoRoot, makeProfile, startApp } from "../../tests/e2e/webdriver.mjs";
import { bundleForPage } from "../webview_bundle.mjs";

const ARTICLES = Number(process.env.CATALOGUE_ARTICLES ?? 50_000);
const ROUNDS = Number(process.env.ROUNDS ?? 9);

const bundle = await bundleForPage(path.join(repoRoot, "bench", "catalogue", "webview_entry.ts"), "catalogue");
const profile = makeProfile();
const session = await startApp(profile);
try {
  await session.setScriptTimeout(30 * 60 * 1000);
  const result = await session.executeAsync(
    `${bundle}
    const [articles, rounds] = arguments;
    const bytes = catalogue.hugeDatanormBytes(articles);
    const median = (s) => [...s].sort((a, b) => a - b)[Math.floor(s.length / 2)];
    const times = { read: [], split: [], decode: [] };
    const read = () => {
      const t = performance.now();
      const parsed = catalogue.parseDatanorm4Articles(catalogue.decodeCp850(bytes));
      times.read.push(performance.now() - t);
      if (parsed.records.length !== articles) throw new Error("read " + parsed.records.length + " articles");
    };
    const text = catalogue.decodeCp850(bytes);
    const split = () => {
      const t = performance.now();
      const lines = text.split(/\\r?\\n/);
      times.split.push(performance.now() - t);
      if (lines.length < articles) throw new Error("file too short");
    };
    const decode = () => {
      const t = performance.now();
      if (catalogue.decodeCp850(bytes).length !== bytes.length) throw new Error("decoded length");
      times.decode.push(performance.now() - t);
    };
    read(); split(); decode(); // warm-up, not counted
    for (const k in times) times[k].length = 0;
    for (let r = 0; r < rounds; r++) {
      if (r % 2 === 0) { read(); split(); } else { split(); read(); }
      decode();
    }
    return { bytes: bytes.length, read: median(times.read), split: median(times.split), decode: median(times.decode) };`,
    [ARTICLES, ROUNDS],
  );
  if (result.__error) throw new Error(result.__error);
  console.log(`DATANORM 4 in the web view, ${ARTICLES} articles (${(result.bytes / 1e6).toFixed(1)} MB), ${ROUNDS} interleaved rounds`);
  console.log(`decode + parse:                median ${result.read.toFixed(1)} ms (decoding alone ${result.decode.toFixed(1)} ms)`);
  console.log(`line split of the decoded text: median ${result.split.toFixed(1)} ms`);
  console.log(`ratio (decode + parse / line split): ${(result.read / result.split).toFixed(2)}`);
} finally {
  await session.close();
  await profile.remove();
}
