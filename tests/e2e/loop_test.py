"""The command loop while a search runs: commands that replace what a search uses end it first, so the
loop never blocks on a search that only "stop" would end; "quit", "stop" and the end of input are always
read at once, also during "go perft"; a search started from the command line can be stopped."""

import os
import re
import time
import unittest

import engine

SYZYGY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "syzygy")

# Searches that end only by "stop" or "ponderhit", or only after a very long time.
UNENDING = ["go infinite", "go ponder wtime 1000 btime 1000", "go", "go depth 0", "go mate 2",
            "go nodes 0 searchmoves e2e4"]
# Commands that wait for an idle search; "bench" prints one "bestmove" of its own.
WAITING = ["ucinewgame", "setoption name Hash value 8", "setoption name Threads value 2",
           "setoption name Clear Hash", f"setoption name SyzygyPath value {SYZYGY}", "go depth 1",
           "bench 1 1 1 current"]


class WhileSearching(unittest.TestCase):
    def setUp(self):
        self.engine = engine.started()

    def tearDown(self):
        self.engine.kill()

    def test_waiting_commands_end_the_running_search_first(self):
        for search in UNENDING:
            for command in WAITING:
                with self.subTest(search=search, command=command):
                    self.engine.send("position startpos")
                    self.engine.send(search)
                    self.engine.send(command)
                    lines = self.engine.sync(timeout=20)
                    expected = 2 if command.startswith(("go", "bench")) else 1
                    if command.startswith("go"):
                        # The second search may answer after "readyok".
                        lines += self.engine.read_until(engine.is_bestmove) if sum(map(engine.is_bestmove, lines)) < 2 else []
                    self.assertEqual(sum(map(engine.is_bestmove, lines)), expected, lines[-5:])

    def test_quit_ends_a_search_behind_a_waiting_command(self):
        self.engine.send("go infinite")
        self.engine.send("ucinewgame")
        self.engine.send("go ponder")
        self.engine.send("setoption name Hash value 4")
        # Before, the first waiting command blocked the loop for ever; the bound is generous for the
        # sanitizer builds.
        self.engine.send("quit")
        self.assertEqual(self.engine.wait(60), 0)

    def test_stop_and_quit_end_a_perft(self):
        # A whole "perft 8" takes minutes.
        self.engine.send("go perft 8")
        time.sleep(0.3)
        self.engine.send("stop")
        lines = self.engine.read_until(lambda line: line.startswith("Nodes searched: "), timeout=30)
        self.assertEqual(lines[-2], "")
        self.assertRegex(lines[-3], r"^info string Perft stopped after \d+ of 20 moves: the count is incomplete$")
        self.assertEqual(self.engine.read_line(), "")
        # The counted moves add up to the total.
        counts = [int(m.group(1)) for m in map(re.compile(r"^[a-h][1-8][a-h][1-8][nbrq]?: (\d+)$").match, lines) if m]
        self.assertEqual(sum(counts), int(lines[-1].split(": ")[1]))

        self.engine.send("go perft 8")
        time.sleep(0.3)
        self.engine.send("quit")
        self.assertEqual(self.engine.wait(30), 0)

    def test_a_complete_perft_says_nothing_more(self):
        lines = self.engine.perft("go perft 3")
        self.assertEqual(lines[-2:], ["Nodes searched: 8902", ""])
        self.assertFalse(any(line.startswith("info string") for line in lines))


class FromTheCommandLine(unittest.TestCase):
    def run_engine(self, words, stdin, timeout=60):
        # Before, a search that only "stop" ends never ended: the time-out is the test.
        return engine.run(*words, input=stdin, timeout=timeout)

    def test_a_search_that_only_stop_ends_reads_standard_input(self):
        for words, stdin in ((["go", "infinite"], b""), (["go", "infinite"], b"stop\n"),
                             (["go", "ponder"], b"isready\nquit\n"), (["go", "mate", "3"], b"")):
            with self.subTest(words=words, stdin=stdin):
                result = self.run_engine(words, stdin)
                self.assertEqual(result.returncode, 0)
                lines = result.stdout.decode().splitlines()
                self.assertTrue(engine.is_bestmove(lines[-1]), lines[-3:])
                self.assertEqual("readyok" in lines, b"isready" in stdin)

    def test_words_with_blanks_are_one_command_each(self):
        # Without a blank anywhere the words form one command; with one, every word is a command, run to
        # its end before the next ("go depth 3" prints its best move before "d" shows the position).
        fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"
        for words, expected in ((["go", "perft", "2"], ["Nodes searched: 400"]),
                                (["go perft 2"], ["Nodes searched: 400"]),
                                ([f"position fen {fen}", "go depth 3", "d"], ["bestmove ", f"Fen: {fen}"]),
                                (["position startpos", "quit", "d"], []),
                                (["isready", "uci"], ["readyok"])):
            with self.subTest(words=words):
                result = self.run_engine(words, b"")
                self.assertEqual(result.returncode, 0)
                lines = result.stdout.decode().splitlines()
                seen = [line for line in lines if line.startswith(("Nodes searched", "bestmove ", "Fen: ",
                                                                   "readyok", "uciok"))]
                self.assertEqual(len(seen), len(expected), lines[-5:])
                for line, start in zip(seen, expected):
                    self.assertTrue(line.startswith(start), (line, start))

    def test_a_bounded_search_runs_to_its_end(self):
        # Standard input is not read: its end does not cut the search short.
        result = self.run_engine(["go", "depth", "7"], b"")
        lines = result.stdout.decode().splitlines()
        self.assertTrue(engine.is_bestmove(lines[-1]))
        self.assertTrue(any(line.startswith("info depth 7 ") for line in lines), lines[-3:])


if __name__ == "__main__":
    engine.main()
