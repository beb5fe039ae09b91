"""How the workers of a distributed testing framework read "bench": standard output and standard error
as one stream, every character other than a letter, a digit or a blank made a blank, and the node count
and the speed taken from the last lines that match these patterns (letter case aside)."""

import re

NODES = re.compile(r"(\d+\s+nodes)|(nodes\s+\d+)|(nodes searched\s+\d+)")
SPEED = re.compile(r"(\d+\s+nps)|(nps\s+\d+)|(nodes second\s+\d+)")


def read_bench(output):
    """(nodes, nodes per second) as the framework reads them from the text; None for a figure that no
    line gives."""
    nodes = speed = None
    for line in reversed(output.splitlines()):
        line = re.sub(r"[^a-zA-Z0-9 ]", " ", line).lower()
        if nodes is None and (match := NODES.search(line)):
            nodes = int(re.search(r"\d+", match.group()).group())
        if speed is None and (match := SPEED.search(line)):
            speed = int(re.search(r"\d+", match.group()).group())
    return nodes, speed
