#!/usr/bin/env python3
"""Reports include circles between the host's files and exits 1 if any.

An include "a/b.hpp" is looked up beside the including file, then under each
folder given on the command line (the build's include folders).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".hpp", ".h", ".cpp", ".cc")


def files_under(roots):
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in names:
                if name.endswith(SOURCES):
                    yield os.path.normpath(os.path.join(folder, name))


def includes_of(path, roots):
    found = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            match = INCLUDE.match(line)
            if not match:
                continue
            for base in [os.path.dirname(path), *roots]:
                candidate = os.path.normpath(os.path.join(base, match.group(1)))
                if os.path.isfile(candidate):
                    found.append(candidate)
                    break
    return found


def cycles(graph):
    """Strongly connected components of more than one file, or a file that
    includes itself (Tarjan, iterative)."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(graph.get(child, []))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in graph.get(node, []):
                    result.append(sorted(component))
    return result


def main():
    roots = sys.argv[1:] or ["src"]
    graph = {path: includes_of(path, roots) for path in files_under(roots)}
    found = cycles(graph)
    for component in found:
        print("include circle: " + " -> ".join(component), file=sys.stderr)
    print(f"include circles: {len(found)} in {len(graph)} files")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
