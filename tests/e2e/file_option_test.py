"""The files that options and "bench" name: "EvalFile", "Debug Log File" and a benchmark's position file
open only regular files. A named pipe, a device or a directory in their place is a failed load with the
usual messages, never a command loop that waits for the other end or reads its own input away; a name
holding a NUL byte names no file, and no NUL reaches the output."""

import os
import shutil
import tempfile
import unittest

import engine
from engine import Engine, STARTUP_LINE

SOURCE_NETWORK = engine.DEFAULT_NETWORK_FILE


class FileOptionTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vornhelm-file-option-test-")
        self.engines = []
        # Named pipes and devices are those of POSIX systems; a Windows engine sees neither.
        self.posix = not engine.WINDOWS
        self.fifo = os.path.join(self.dir, "fifo")
        if self.posix:
            os.mkfifo(self.fifo)

    def tearDown(self):
        for e in self.engines:
            e.kill()
        shutil.rmtree(self.dir)

    def start(self, args=()):
        e = Engine(args, cwd=self.dir)
        self.engines.append(e)
        if not args:
            self.assertEqual(e.read_line(), STARTUP_LINE)
        return e

    def assert_network_refused(self, name, shown=None):
        """Setting "EvalFile" to the name leaves the loop answering and its input intact; the next search
        reports the network as not loaded."""
        e = self.start()
        e.send_raw(b"setoption name EvalFile value " + name.encode("utf-8", "surrogateescape") + b"\n")
        self.assertEqual(e.command("position startpos moves e2e4", timeout=10), [])
        fens = [line for line in e.command("d", timeout=10) if line.startswith("Fen: ")]
        self.assertEqual(fens, ["Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"])
        e.send("go depth 1")
        raw = [e.read_raw_line(10) for _ in range(5)]
        self.assertNotIn(b"\0", b"".join(raw))
        self.assertEqual([line.rstrip(b"\n").decode("utf-8", "surrogateescape") for line in raw],
                         engine.network_error_lines(shown or name))
        self.assertEqual(e.wait(), 1)

    def test_network_that_is_no_regular_file(self):
        os.mkdir(os.path.join(self.dir, "directory.nnue"))
        self.assert_network_refused("directory.nnue")
        if self.posix:
            self.assert_network_refused(self.fifo)
            self.assert_network_refused("/dev/stdin")

    def test_network_name_holding_a_nul_byte(self):
        # Cut at the NUL the name would be that of a network that loads.
        shutil.copy(SOURCE_NETWORK, os.path.join(self.dir, "copy.nnue"))
        self.assert_network_refused("copy.nnue\0.txt", shown="copy.nnue\\0.txt")

    def test_debug_log_that_is_no_regular_file(self):
        os.mkdir(os.path.join(self.dir, "directory.log"))
        names = ["directory.log", "log\0.txt"] + ([self.fifo, "/dev/null"] if self.posix else [])
        for name in names:
            with self.subTest(name=name):
                e = self.start()
                e.send_raw(b"setoption name Debug Log File value " + name.encode() + b"\n")
                self.assertEqual(e.wait(10), 1)
                shown = name.replace("\0", "\\0")
                self.assertIn(f"Unable to open debug log file {shown}\n", e.stderr())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "log")))

    def test_bench_positions_that_are_no_regular_file(self):
        os.mkdir(os.path.join(self.dir, "positions"))
        for name in ["positions", "missing"] + ([self.fifo] if self.posix else []):
            with self.subTest(name=name):
                e = self.start(["bench", "16", "1", "1", name, "depth"])
                self.assertEqual(e.wait(10), 1)
                self.assertIn(f"Unable to open file {name}\n", e.stderr())


if __name__ == "__main__":
    engine.main()
