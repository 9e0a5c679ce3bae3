#!/usr/bin/env python3
"""Start-up time: process start to the first frame in which the set-up or
sign-in form can be typed into (not the loading text), for the application and
for a minimal WebKitGTK window with one form from the same kind of scheme,
measured the same way and alternating within one run.

Two series:
- cold: a fresh profile (no WebKit caches, no database) and, where this
  process may write /proc/sys/vm/drop_caches (root), the kernel's page cache
  dropped before each start, so binaries and libraries come from disk again.
  Without that right, cold means fresh profile folders only; the output says
  which.
- warm: one profile kept across starts, page cache untouched.

A start whose display is not ready (Xvfb resetting between clients) ends
without a frame; it is retried and not counted.
Prints medians and the ratios. Run under a display (xvfb-run -a)."""
import os
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("ROUNDS", "7"))
RETRIES = 5
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
app = os.path.join(build, "lasuro-office")
baseline = os.path.join(build, "startup_baseline")


def can_drop_caches() -> bool:
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def drop_caches() -> None:
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def profile_env(home: str) -> dict:
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/c", XDG_DATA_HOME=f"{home}/d",
                XDG_CACHE_HOME=f"{home}/k", LASURO_BENCH_STARTUP="1")


def one_start(binary: str, home: str) -> float | None:
    """Seconds to the first usable frame, or None when the start failed."""
    started = time.perf_counter()
    proc = subprocess.Popen([binary], env=profile_env(home), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    selector = selectors.DefaultSelector()
    selector.register(proc.stdout, selectors.EVENT_READ)
    line = proc.stdout.readline() if selector.select(timeout=60) else ""
    elapsed = time.perf_counter() - started
    selector.close()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return elapsed if line.strip() == "first-frame" else None


def timed_start(binary: str, home: str, cold: bool, dropping: bool) -> float:
    for attempt in range(RETRIES):
        if cold and dropping:
            drop_caches()
        seconds = one_start(binary, home)
        if seconds is not None:
            return seconds
        time.sleep(0.5 * (attempt + 1))  # give the display time to come back
    raise SystemExit(f"{binary} showed no usable frame in {RETRIES} attempts")


def main() -> None:
    dropping = can_drop_caches()
    series = {(side, kind): [] for side in ("app", "base") for kind in ("cold", "warm")}
    warm_homes = {side: tempfile.mkdtemp(prefix="lasuro-bench-warm-") for side in ("app", "base")}
    binaries = {"app": app, "base": baseline}
    try:
        for side in binaries:  # the warm profiles get their caches and database once
            timed_start(binaries[side], warm_homes[side], False, dropping)
        for round_ in range(ROUNDS):
            # Alternate which side starts first, so neither always follows the other.
            order = ("base", "app") if round_ % 2 == 0 else ("app", "base")
            for kind in ("cold", "warm"):
                for side in order:
                    if kind == "cold":
                        home = tempfile.mkdtemp(prefix="lasuro-bench-cold-")
                        try:
                            series[(side, kind)].append(timed_start(binaries[side], home, True, dropping))
                        finally:
                            shutil.rmtree(home, ignore_errors=True)
                    else:
                        series[(side, kind)].append(timed_start(binaries[side], warm_homes[side], False, dropping))
    finally:
        for home in warm_homes.values():
            shutil.rmtree(home, ignore_errors=True)
    cold_means = ("fresh profile and page cache dropped before each start" if dropping
                  else "fresh profile only (no right to drop the page cache)")
    print(f"startup to the first usable form, {ROUNDS} interleaved rounds; cold = {cold_means}")
    for kind in ("cold", "warm"):
        a = statistics.median(series[("app", kind)])
        b = statistics.median(series[("base", kind)])
        print(f"startup {kind}: application median {a * 1000:.0f} ms, baseline median {b * 1000:.0f} ms, "
              f"ratio {a / b:.2f}")


if __name__ == "__main__":
    main()
