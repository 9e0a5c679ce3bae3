// System locales for running the program as a user's desktop would, built
// with localedef into a private folder (LOCPATH): a fresh machine has the
// locales package's sources but no compiled German or English locale.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

// The decimal point the C library uses under each locale, to see that the
// locale really took effect.
const DECIMAL_POINT = { "de_DE.UTF-8": ",", "en_US.UTF-8": ".", "C.UTF-8": "." };

// The environment (LANG, LC_ALL and, for a built locale, LOCPATH) under which
// a program runs with `name`. A locale that cannot be built or set fails with
// a German sentence: a run that quietly fell back to "C" would prove nothing.
export function localeEnvironment(name, folder) {
  const env = { LANG: name, LC_ALL: name };
  if (name !== "C.UTF-8") {
    const [language, charset] = name.split(".");
    fs.mkdirSync(folder, { recursive: true });
    const built = spawnSync("localedef", ["-i", language, "-f", charset, path.join(folder, name)], { encoding: "utf8" });
    if (built.error || built.status !== 0) {
      throw new Error(
        `Die Locale ${name} ließ sich mit localedef nicht bauen (ist das Paket locales installiert?): ${built.error?.message ?? built.stderr}`,
      );
    }
    env.LOCPATH = folder;
  }
  const shown = spawnSync("locale", ["-k", "decimal_point"], { encoding: "utf8", env: { ...process.env, ...env } });
  if (shown.status !== 0 || shown.stderr !== "" || shown.stdout.trim() !== `decimal_point="${DECIMAL_POINT[name]}"`) {
    throw new Error(`Die Locale ${name} ist nicht eingestellt: ${shown.stderr || shown.stdout}`);
  }
  return env;
}
