#!/usr/bin/env python3
"""Checks that the engine's includes run one way between its folders, as ARCHITECTURE.md describes.

Every quoted include of a file in another engine folder is an arrow from the including folder to that
folder. Prints the arrows with their counts; exits with status 1, naming each offending include, when an
arrow runs against the layers. Usage: check_layers.py [SOURCE_ROOT] [--quiet]
"""
import pathlib
import re
import sys

# The folders each folder may include from. platform and core form the bottom; tools/ and tests/ sit
# beside the engine and may include any of it, but the engine includes nothing of them.
ALLOWED = {
    "platform": set(),
    "core": set(),
    "board": {"core", "platform"},
    "nnue": {"board", "core", "platform"},
    "tablebase": {"board", "core", "platform"},
    "eval": {"nnue", "board", "core", "platform"},
    "search": {"eval", "nnue", "tablebase", "board", "core", "platform"},
    "frontend": {"search", "eval", "nnue", "tablebase", "board", "core", "platform"},
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def arrows(root):
    """Yields (folder, included folder, file, line number) for every include across folders."""
    for folder in ALLOWED:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".in", ".S") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                if target != folder:
                    line = text.count("\n", 0, match.start()) + 1
                    yield folder, target, path.relative_to(root), line


def main(argv):
    quiet = "--quiet" in argv
    args = [a for a in argv[1:] if a != "--quiet"]
    root = pathlib.Path(args[0] if args else pathlib.Path(__file__).resolve().parent.parent)
    counts = {}
    wrong = []
    for folder, target, path, line in arrows(root):
        counts[(folder, target)] = counts.get((folder, target), 0) + 1
        if target not in ALLOWED[folder]:
            wrong.append(f"{path}:{line}: {folder}/ includes {target}/")
    if not quiet:
        for (folder, target), count in sorted(counts.items()):
            mark = "" if target in ALLOWED[folder] else "   <- against the layers"
            print(f"{folder:>9} -> {target:<9} {count:3d}{mark}")
    for message in wrong:
        print(message, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
