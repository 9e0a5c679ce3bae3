// Writes the decade file: cd ui && npx vite-node ../bench/decade/seed.ts <target.db> [divisor]
import fs from "node:fs";
import { writeDecade } from "./decade";

const args = process.argv.slice(2).filter((arg) => arg !== "--");
const target = args[0];
if (!target) {
  console.error("Aufruf: npx vite-node ../bench/decade/seed.ts <Zieldatei.db> [Teiler]");
  process.exit(2);
}
if (fs.existsSync(target)) {
  console.error(`${target} gibt es schon; die Datei wird nicht überschrieben.`);
  process.exit(2);
}
const started = performance.now();
const counts = await writeDecade(target, Number(args[1] ?? 1));
const size = fs.statSync(target).size / 1e6;
console.log(`${target}: ${size.toFixed(1)} MB in ${((performance.now() - started) / 1000).toFixed(1)} s`, counts);
