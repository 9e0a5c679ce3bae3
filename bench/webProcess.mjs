// Resident memory of the web processes a benchmark's window started: those
// whose HOME is the profile's. Shared by the benchmarks that report it.
import fs from "node:fs";

export function webProcessMb(profile) {
  let total = 0;
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!comm.startsWith("WebKitWebProces")) continue;
      const environ = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (!environ.includes(`HOME=${profile.home}`)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) total += Number(rss[1]) / 1024;
    } catch {
      // the process ended while it was read
    }
  }
  return total;
}
