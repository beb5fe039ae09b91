"""End-to-end tests of the tablebases through the engine: "SyzygyPath" and its count line, the two "d"
lines, the search's use of the tables, and games played out by the engine against itself from won
and cursed-win positions, which must end as the tables say."""

import os
import re
import shutil
import tempfile
import unittest

import engine

TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "syzygy")
FOUND = "info string Found 37 tablebases"
TB_LINE = re.compile(r"^Tablebases (WDL|DTZ): (.{4,}) \((Failed|Success|Probed opponent side|Best move zeroes DTZ)\)$")


class TablebaseTest(unittest.TestCase):
    def setUp(self):
        self.engine = engine.started()

    def tearDown(self):
        self.engine.kill()

    def load(self):
        self.assertEqual(self.engine.command("setoption name SyzygyPath value " + TABLES), [FOUND])

    def display(self, position):
        """The tablebase lines of "d" as {"WDL": (word, state), "DTZ": (number, state)}, and the FEN."""
        lines = self.engine.command(position) + self.engine.command("d")
        found = {}
        fen = None
        for line in lines:
            if line.startswith("Fen: "):
                fen = line[5:]
            match = TB_LINE.match(line)
            if match:
                found[match.group(1)] = (match.group(2).strip(), match.group(3))
        return found, fen, lines

    def test_path_option_and_display(self):
        self.assertEqual(self.engine.command("setoption name SyzygyPath value <empty>"), [])
        found, _, _ = self.display("position fen 8/8/8/4k3/8/8/2KQ4/8 w - - 0 1")
        self.assertEqual(found, {})
        self.load()
        found, _, lines = self.display("position fen 8/8/8/4k3/8/8/2KQ4/8 w - - 0 1")
        self.assertIn("Tablebases WDL:  Win (Success)", lines)
        self.assertEqual(found["DTZ"][1], "Success")
        self.assertGreater(int(found["DTZ"][0]), 0)
        found, _, lines = self.display("position fen 8/8/8/4k3/8/8/2KQ4/8 b - - 0 1")
        self.assertIn("Tablebases WDL: Loss (Success)", lines)
        self.assertLess(int(found["DTZ"][0]), 0)
        # Castling rights and material beyond the tables: no lines.
        found, _, _ = self.display("position fen r3k3/8/8/8/8/8/8/4K3 w q - 0 1")
        self.assertEqual(found, {})
        found, _, _ = self.display("position startpos")
        self.assertEqual(found, {})
        # A new game initialises the tables again; the empty path removes them.
        self.assertEqual(self.engine.command("ucinewgame"), [FOUND])
        self.assertEqual(self.engine.command("setoption name SyzygyPath value <empty>"), [])
        found, _, _ = self.display("position fen 8/8/8/4k3/8/8/2KQ4/8 w - - 0 1")
        self.assertEqual(found, {})

    def test_search_uses_the_tables(self):
        self.load()
        # A ranked root: every root move counts as a hit, the score is the table's.
        self.engine.send("position fen 8/8/8/4k3/8/8/2KQ4/8 w - - 0 1")
        self.engine.send("go depth 6")
        lines = self.engine.read_until(lambda line: line.startswith("bestmove "))
        last = [line for line in lines if line.startswith("info depth 6 ")][-1]
        self.assertIn(" score cp 15265 ", last)
        self.assertRegex(last, r" tbhits [1-9]\d* ")
        # Five pieces with a pawn that cannot be ranked at the root beyond the limit: interior nodes probe.
        self.engine.command("setoption name SyzygyProbeLimit value 4")
        self.engine.send("position fen 8/8/8/4k3/8/2n5/1P6/4K1R1 w - - 0 1")
        self.engine.send("go depth 8")
        lines = self.engine.read_until(lambda line: line.startswith("bestmove "))
        hits = [int(re.search(r" tbhits (\d+) ", line).group(1)) for line in lines if " tbhits " in line]
        self.assertGreater(max(hits), 0)

    def play_out(self, fen, max_plies=220):
        """Plays the engine against itself from fen; returns (how it ended, plies, wdl words seen)."""
        moves = []
        seen = {}
        words = []
        for _ in range(max_plies):
            position = "position fen " + fen + (" moves " + " ".join(moves) if moves else "")
            found, current, _ = self.display(position)
            words.append(found.get("WDL", ("", ""))[0])
            key = " ".join(current.split()[:4])
            seen[key] = seen.get(key, 0) + 1
            if seen[key] >= 3:
                return "repetition", len(moves), words
            if int(current.split()[4]) >= 100:
                return "fifty", len(moves), words
            self.engine.send("go depth 5")
            lines = self.engine.read_until(lambda line: line.startswith("bestmove "))
            if lines[-1] == "bestmove (none)":
                return ("mate" if any(" score mate 0" in line for line in lines) else "stalemate"), len(moves), words
            moves.append(lines[-1].split()[1])
        return "unfinished", len(moves), words

    def test_won_endings_are_converted(self):
        self.load()
        for fen in ("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", "8/8/8/4k3/8/8/2KR4/8 w - - 0 1",
                    "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"):
            ending, plies, words = self.play_out(fen)
            self.assertEqual(ending, "mate", fen)
            self.assertEqual(plies % 2, 1, fen)  # White gave the mate
            # The winner never lets the win slip.
            self.assertEqual(set(words[0::2]), {"Win"}, fen)
            self.assertEqual(set(words[1::2]), {"Loss"}, fen)

    def test_cursed_win_ends_in_a_draw(self):
        self.load()
        # White needs 117 plies to the next capture: the defence holds until the fifty-move rule. The
        # table's word turns to "Win" once fewer than 100 plies remain, but the counter runs on.
        ending, plies, words = self.play_out("8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1")
        self.assertIn(ending, ("fifty", "repetition"))
        self.assertEqual(words[0], "Cursed win")
        self.assertLessEqual(set(words[0::2]), {"Cursed win", "Win"})
        self.assertLessEqual(set(words[1::2]), {"Blessed loss", "Loss"})


    def test_table_file_of_impossible_size_ends_the_process(self):
        # Only KPvK is there, one byte too long. The root (KNvKP) cannot be ranked, so the file is
        # first mapped by a search thread after bxc3: the process ends with the size message, status 1.
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(TABLES, "KPvK.rtbw"), "rb") as source:
                data = source.read()
            with open(os.path.join(directory, "KPvK.rtbw"), "wb") as target:
                target.write(data + b"\0")
            self.assertEqual(self.engine.command("setoption name Threads value 4"), [])
            self.assertEqual(self.engine.command("setoption name SyzygyPath value " + directory),
                             ["info string Found 1 tablebases"])
            self.engine.send("position fen 8/8/8/8/8/2n5/1P6/4K2k w - - 0 1")
            self.engine.send("go depth 20")
            self.assertEqual(self.engine.wait(60), 1)
            self.assertIn("Corrupt tablebase file " + os.path.join(directory, "KPvK.rtbw") + "\n",
                          self.engine.stderr())

    def test_damaged_table_is_reported_once_and_the_engine_goes_on(self):
        with tempfile.TemporaryDirectory() as directory:
            for name in os.listdir(TABLES):
                if name.endswith((".rtbw", ".rtbz")) and len(name) <= 10:
                    shutil.copy(os.path.join(TABLES, name), directory)
            path = os.path.join(directory, "KRvK.rtbz")
            with open(path, "r+b") as table:
                table.seek(0)
                table.write(b"\0\0\0\0")
            self.assertEqual(self.engine.command("setoption name SyzygyPath value " + directory),
                             ["info string Found 35 tablebases"])
            found, _, _ = self.display("position fen 8/8/8/4k3/8/8/2KR4/8 w - - 0 1")
            self.assertEqual(found["WDL"], ("Win", "Success"))
            self.assertEqual(found["DTZ"], ("0", "Failed"))
            legal = self.engine.legal_moves()
            self.engine.send("go depth 6")
            self.assertIn(self.engine.read_search()[1], legal)
            self.assertEqual(self.engine.quit(), 0)
            self.assertEqual(self.engine.stderr(), "Corrupted table in file " + path + "\n")


if __name__ == "__main__":
    engine.main()
