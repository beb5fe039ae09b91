"""The debug log: every input line prefixed ">> " and every output line "<< ", kept in the first file
named, surviving the end of input, and fatal when the file cannot be opened."""

import os
import tempfile
import time
import unittest

import engine
from engine import Engine, started


class DebugLog(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "log.txt")

    def tearDown(self):
        self.dir.cleanup()

    def read_log(self):
        with open(self.path, "rb") as f:
            return engine.unix_line_ends(f.read()).decode("utf-8", "surrogateescape")

    def test_input_and_output_lines_are_copied_with_prefixes(self):
        other = os.path.join(self.dir.name, "other.txt")
        with started() as e:
            self.assertEqual(e.command(f"setoption name Debug Log File value {self.path}"), [])
            self.assertEqual(e.command("foo  bar"), ["Unknown command: foo  bar"])
            self.assertEqual(e.command(f"setoption name Debug Log File value {other}"), [])
            e.send("uci")
            e.read_until("uciok")
            self.assertEqual(e.quit(), 0)
        log = self.read_log()
        self.assertTrue(log.startswith(">> isready\n<< readyok\n>> foo  bar\n<< Unknown command: foo  bar\n"
                                       ">> isready\n<< readyok\n"
                                       f">> setoption name Debug Log File value {other}\n>> isready\n"
                                       "<< readyok\n>> uci\n<< id name Vornhelm 130121\n"
                                       "<< id author the Vornhelm developers (see AUTHORS file)\n<< \n"
                                       "<< option name Debug Log File type string default \n"), log)
        self.assertTrue(log.endswith("<< uciok\n>> quit\n"), log)
        self.assertFalse(os.path.exists(other))

    def test_lines_stay_whole_while_a_search_prints(self):
        with started() as e:
            e.command(f"setoption name Debug Log File value {self.path}")
            e.send("go infinite")
            for _ in range(300):
                e.send("isready")
                time.sleep(0.003)
            # However slowly the search runs, it has printed a few lines of its own before it is stopped.
            printed = 0
            while printed < 4:
                printed += e.read_line(120).startswith("info ")
            e.send("stop")
            e.read_until(lambda line: line.startswith("bestmove"))
            self.assertEqual(e.quit(), 0)
        inputs = {"isready", "go infinite", "stop", "quit"}
        info_lines = 0
        for line in self.read_log().splitlines():
            if line.startswith(">> "):
                self.assertIn(line[3:], inputs, line)
            else:
                self.assertRegex(line, r"^<< (readyok|info |bestmove )", line)
                info_lines += line.startswith("<< info ")
        self.assertGreater(info_lines, 3)

    def test_end_of_input_after_an_unfinished_line(self):
        with started() as e:
            e.command(f"setoption name Debug Log File value {self.path}")
            e.send_raw(b"isready")
            e.close_input()
            self.assertEqual(e.wait(), 0)
            self.assertEqual(e.remaining_output(), ["readyok"])
        self.assertEqual(self.read_log(), ">> isready\n<< readyok\n>> isready\n<< readyok\n")

    def test_log_started_from_the_command_line(self):
        with Engine(["setoption", "name", "Debug", "Log", "File", "value", self.path]) as e:
            self.assertEqual(e.wait(), 0)
        self.assertEqual(self.read_log(), "")

    def test_an_unopenable_file_ends_the_program(self):
        bad = os.path.join(self.dir.name, "missing", "log.txt")
        with started() as e:
            e.send(f"setoption name Debug Log File value {bad}")
            self.assertNotEqual(e.wait(), 0)
            self.assertEqual(e.remaining_output(), [])
            self.assertEqual(e.stderr(), f"Unable to open debug log file {bad}\n")


if __name__ == "__main__":
    engine.main()
