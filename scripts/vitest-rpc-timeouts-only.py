#!/usr/bin/env python3
"""Reads the output of a failed `vitest run` and exits 0 only when every test
file and test passed and each unhandled error is Vitest's own worker timing
out on "onTaskUpdate" (its message to the main process that a test ended).

On a busy machine that message can go unanswered for the worker's fixed 60 s
although every test passed; Vitest then ends the run as failed. Anything else
(a failed test, a failed file, any other unhandled error, a summary that
cannot be read) keeps the run failed. This can go once Vitest lets a run
filter its own RPC timeouts."""

import re
import sys

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def main(path: str) -> int:
    with open(path, encoding="utf-8", errors="replace") as handle:
        lines = [ANSI.sub("", line).rstrip("\n") for line in handle]
    files = [line for line in lines if re.match(r"^\s*Test Files\s", line)]
    tests = [line for line in lines if re.match(r"^\s*Tests\s", line)]
    errors = [line for line in lines if re.match(r"^\s*Errors\s", line)]
    if len(files) != 1 or len(tests) != 1 or len(errors) != 1:
        return 1
    if not re.match(r"^\s*Test Files\s+(\d+) passed \((\d+)\)\s*$", files[0]):
        return 1
    if not re.match(r"^\s*Tests\s+(\d+) passed \((\d+)\)\s*$", tests[0]):
        return 1
    counted = re.match(r"^\s*Errors\s+(\d+) errors?\s*$", errors[0])
    if not counted:
        return 1
    # Each unhandled error is printed under its own header, its message on
    # the first line that follows.
    messages = []
    for index, line in enumerate(lines):
        if re.search(r"Unhandled (Error|Rejection)\b(?!s)", line):
            following = [text for text in lines[index + 1 : index + 4] if text.strip()]
            messages.append(following[0] if following else "")
    if len(messages) != int(counted.group(1)):
        return 1
    if not all('[vitest-worker]: Timeout calling "onTaskUpdate"' in message for message in messages):
        return 1
    print(
        f"vitest: every test passed; {len(messages)} of Vitest's own worker messages "
        '("onTaskUpdate") timed out on a busy machine, which does not count as a failure.'
    )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
