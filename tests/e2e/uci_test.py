"""The UCI conversation without a board: identification, "uci", "isready", "setoption", unknown commands,
the ways the program ends, and the command-line mode."""

import platform
import unittest

import engine
from engine import STARTUP_LINE, Engine, started

UCI_REPLY = (
    b"id name Vornhelm 130121\n"
    b"id author the Vornhelm developers (see AUTHORS file)\n"
    b"\n"
    b"option name Debug Log File type string default \n"
    b"option name Contempt type spin default 24 min -100 max 100\n"
    b"option name Analysis Contempt type combo default Both var Off var White var Black var Both\n"
    b"option name Threads type spin default 1 min 1 max 512\n"
    b"option name Hash type spin default 16 min 1 max 33554432\n"
    b"option name Clear Hash type button\n"
    b"option name Ponder type check default false\n"
    b"option name MultiPV type spin default 1 min 1 max 500\n"
    b"option name Skill Level type spin default 20 min 0 max 20\n"
    b"option name Move Overhead type spin default 10 min 0 max 5000\n"
    b"option name Slow Mover type spin default 100 min 10 max 1000\n"
    b"option name nodestime type spin default 0 min 0 max 10000\n"
    b"option name UCI_Chess960 type check default false\n"
    b"option name UCI_AnalyseMode type check default false\n"
    b"option name UCI_LimitStrength type check default false\n"
    b"option name UCI_Elo type spin default 1350 min 1350 max 2850\n"
    b"option name UCI_ShowWDL type check default false\n"
    b"option name SyzygyPath type string default <empty>\n"
    b"option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
    b"option name Syzygy50MoveRule type check default true\n"
    b"option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
    b"option name Use NNUE type check default true\n"
    + f"option name EvalFile type string default {engine.DEFAULT_NETWORK}\n".encode()
    + b"uciok\n"
)


class Conversation(unittest.TestCase):
    def setUp(self):
        self.engine = started()

    def tearDown(self):
        self.engine.kill()

    def test_uci_reply_is_exact(self):
        self.engine.send("uci")
        reply = b""
        while not reply.endswith(b"uciok\n"):
            reply += self.engine.read_raw_line()
        self.assertEqual(reply, UCI_REPLY)
        self.assertEqual(self.engine.sync(), [])

    def test_unknown_commands_echo_the_whole_line(self):
        cases = {
            "foo": "Unknown command: foo",
            "foo  bar\tbaz": "Unknown command: foo  bar\tbaz",
            "": "Unknown command: ",
            "UCI": "Unknown command: UCI",
            "isready2": "Unknown command: isready2",
        }
        for line, reply in cases.items():
            self.assertEqual(self.engine.command(line), [reply], line)

    def test_commands_without_reply(self):
        for line in ["stop", "ponderhit", "ucinewgame", "setoption name Hash value 32",
                     "setoption name hASH   value 8", "setoption name Clear Hash",
                     "setoption name Clear Hash value x", "setoption name Ponder value True",
                     "setoption name Threads value nan", "setoption name Contempt value 12.5",
                     "  \t  stop"]:
            self.assertEqual(self.engine.command(line), [], line)

    def test_compiler_report_describes_this_build(self):
        lines = self.engine.command("compiler")
        self.assertEqual(len(lines), 5, lines)
        self.assertEqual(lines[0], "")
        self.assertRegex(lines[1], r"^Compiled by (g\+\+ \(GNUC\)|clang\+\+) \d+\.\d+\.\d+ on \w")
        self.assertTrue(lines[2].startswith("Compilation settings include: "), lines[2])
        settings = lines[2][len("Compilation settings include: "):].split(" ")
        self.assertEqual(settings[0], "", "each setting follows a blank")
        if platform.machine() in ("x86_64", "AMD64", "aarch64", "arm64"):
            self.assertEqual(settings[1], "64bit")
        if platform.machine() in ("x86_64", "AMD64"):
            self.assertIn("SSE2", settings)  # part of every x86-64 target
        self.assertRegex(lines[3], r"^__VERSION__ macro expands to: \S")
        version = lines[1].split(" on ")[0].split(" ")[-1]
        if engine.WINDOWS:
            self.assertIn(" on Microsoft Windows 64-bit", lines[1])
            # Debian's Windows cross compiler names only its major version ("12-posix").
            version = version.split(".")[0]
        self.assertIn(version, lines[3])
        self.assertEqual(lines[4], "")

    def test_leading_blanks_before_the_command_word(self):
        self.engine.send("   \t isready")
        self.assertEqual(self.engine.read_line(), "readyok")

    def test_unknown_option_names(self):
        cases = {
            "setoption name Foo  Bar value 3": "No such option: Foo Bar",
            "setoption name   Clear   Hashes": "No such option: Clear Hashes",
            "setoption": "No such option: ",
            "setoption name": "No such option: ",
            "setoption name value 5": "No such option: ",
        }
        for line, reply in cases.items():
            self.assertEqual(self.engine.command(line), [reply], line)

    def test_quit_ends_at_once(self):
        # One write: the engine may be gone before a second one, which would then fail.
        self.engine.send_raw(b"quit\nisready\n")
        self.assertEqual(self.engine.wait(), 0)
        self.assertEqual(self.engine.remaining_output(), [])

    def test_end_of_input_is_quit(self):
        self.engine.send("isready")
        self.engine.close_input()
        self.assertEqual(self.engine.wait(), 0)
        self.assertEqual(self.engine.remaining_output(), ["readyok"])

    def test_last_line_without_end_of_line_still_runs(self):
        self.engine.send_raw(b"isready")
        self.engine.close_input()
        self.assertEqual(self.engine.wait(), 0)
        self.assertEqual(self.engine.remaining_output(), ["readyok"])


class CommandLine(unittest.TestCase):
    def assert_words_print(self, words, lines):
        # Standard input stays open: a program that read it would not end.
        with Engine(words) as e:
            status = e.wait()
            self.assertEqual((status, e.remaining_output()), (0, [STARTUP_LINE, *lines]),
                             f"{words}; standard error: {e.stderr()!r}")

    def test_words_form_one_command_and_the_program_ends(self):
        cases = [
            (["isready"], ["readyok"]),
            (["foo", "bar"], ["Unknown command: foo bar "]),
            (["quit"], []),
            (["setoption", "name", "No", "value", "1"], ["No such option: No"]),
        ]
        for words, lines in cases:
            self.assert_words_print(words, lines)

    def test_uci_from_the_command_line(self):
        with Engine(["uci"]) as e:
            self.assertEqual(e.wait(), 0)
            out = b""
            while (raw := e.read_raw_line()) is not None:
                out += raw
        self.assertEqual(out, STARTUP_LINE.encode() + b"\n" + UCI_REPLY)


if __name__ == "__main__":
    engine.main()
