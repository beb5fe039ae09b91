"""The built-in network, shown with an engine built with a generated network in place of the default
one: with no network file anywhere, the default name loads the built-in bytes, and they evaluate
exactly as the same bytes read from a file by the ordinary engine. Run as
`builtin_network_test.py [--runner PROGRAM] ENGINE_WITH_BUILT_IN_NETWORK ORDINARY_ENGINE
BUILT_IN_NETWORK_FILE`."""

import os
import sys
import tempfile
import unittest

import engine
from engine import Engine, STARTUP_LINE

ORDINARY_ENGINE = None
NETWORK_FILE = None
POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 2 8",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 11",
]


def started(path, cwd):
    e = Engine(path=path, cwd=cwd)
    assert e.read_line() == STARTUP_LINE
    return e


def network_values(e):
    values = []
    for fen in POSITIONS:
        e.command("position fen " + fen)
        values += [line for line in e.command("eval") if line.startswith("NNUE evaluation:")]
    return values


class BuiltInNetworkTest(unittest.TestCase):
    def test_default_name_loads_the_built_in_bytes(self):
        with tempfile.TemporaryDirectory() as empty:
            with started(engine.ENGINE_PATH, empty) as builtin, started(ORDINARY_ENGINE, empty) as ordinary:
                builtin.send("position startpos")
                builtin.send("go depth 1")
                self.assertEqual(builtin.read_line(), engine.NETWORK_LINE)
                builtin.read_until(lambda line: line.startswith("bestmove "))

                ordinary.command("setoption name EvalFile value " + NETWORK_FILE)
                built_in_values = network_values(builtin)
                self.assertEqual(len(built_in_values), len(POSITIONS))
                self.assertEqual(built_in_values, network_values(ordinary))
                self.assertEqual(builtin.quit(), 0)


if __name__ == "__main__":
    first = 3 if sys.argv[1:2] == ["--runner"] else 1  # the engine's place among the arguments
    if len(sys.argv) < first + 3:
        sys.exit(__doc__)
    NETWORK_FILE = os.path.abspath(sys.argv.pop(first + 2))
    ORDINARY_ENGINE = os.path.abspath(sys.argv.pop(first + 1))
    engine.main()
