// Memory of the web processes a benchmark's window started: those whose
// HOME is the profile's. Shared by the benchmarks that report it.
import fs from "node:fs";

// The sum of a status field ("VmRSS", "VmHWM") over those processes, in MB.
function webProcessStatusMb(profile, field) {
  let total = 0;
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!comm.startsWith("WebKitWebProces")) continue;
      const environ = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (!environ.includes(`HOME=${profile.home}`)) continue;
      const value = new RegExp(`${field}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (value) total += Number(value[1]) / 1024;
    } catch {
      // the process ended while it was read
    }
  }
  return total;
}

// Resident memory now.
export const webProcessMb = (profile) => webProcessStatusMb(profile, "VmRSS");

// The most resident memory each process has had since it started.
export const webProcessPeakMb = (profile) => webProcessStatusMb(profile, "VmHWM");
