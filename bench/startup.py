#!/usr/bin/env python3
"""Start-up time: process start to the first frame with the interface's root
rendered, for the application and for a minimal WebKitGTK window loading a
static page from the same kind of scheme, measured the same way in one run.
Prints the medians and their ratio. Run under a display (xvfb-run -a)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("ROUNDS", "7"))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
app = os.path.join(build, "lasuro-office")
baseline = os.path.join(build, "startup_baseline")


def first_frame_seconds(binary: str) -> float:
    with tempfile.TemporaryDirectory(prefix="lasuro-bench-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/c", XDG_DATA_HOME=f"{home}/d",
                   XDG_CACHE_HOME=f"{home}/k", LASURO_BENCH_STARTUP="1")
        started = time.perf_counter()
        proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = proc.stdout.readline()
        elapsed = time.perf_counter() - started
        proc.wait(timeout=30)
        if line.strip() != "first-frame":
            raise SystemExit(f"{binary} reported no first frame")
        return elapsed


def main() -> None:
    app_times, base_times = [], []
    for _ in range(ROUNDS):  # interleaved so both see the same machine load
        base_times.append(first_frame_seconds(baseline))
        app_times.append(first_frame_seconds(app))
    a, b = statistics.median(app_times), statistics.median(base_times)
    print(f"startup application: median {a * 1000:.0f} ms over {ROUNDS} starts")
    print(f"startup baseline:    median {b * 1000:.0f} ms over {ROUNDS} starts")
    print(f"startup ratio (application / baseline): {a / b:.2f}")


if __name__ == "__main__":
    main()
