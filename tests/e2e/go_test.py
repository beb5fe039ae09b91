"""End-to-end tests of "go": every limit, the "info" and "bestmove" lines, pondering, multi-PV and the
no-move roots."""

import re
import time
import unittest

import engine

# One "info" line of a principal variation.
PV_LINE = re.compile(
    r"^info depth (\d+) seldepth (\d+) multipv (\d+) score (cp -?\d+|mate -?\d+)"
    r"( wdl \d+ \d+ \d+)?( lowerbound| upperbound)? nodes (\d+) nps (\d+)( hashfull \d+)? tbhits (\d+)"
    r" time (\d+) pv( [a-h][1-8][a-h][1-8][nbrq]?)+$")
BESTMOVE = re.compile(r"^bestmove ([a-h][1-8][a-h][1-8][nbrq]?)( ponder ([a-h][1-8][a-h][1-8][nbrq]?))?$")

# Every search begins by saying which evaluation it uses: by default the built-in network.
EVALUATION_LINE = engine.NETWORK_LINE

MIDDLEGAME = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"


class GoTest(unittest.TestCase):
    def setUp(self):
        self.engine = engine.started()

    def tearDown(self):
        self.engine.kill()

    def go(self, position, arguments, timeout=60):
        self.engine.send(position)
        self.engine.send("go " + arguments)
        return self.engine.read_until(engine.is_bestmove, timeout)

    def pv_lines(self, lines):
        return [line for line in lines if line.startswith("info depth") and " currmove " not in line]

    def test_depth_prints_every_iteration_and_a_ponder_move(self):
        lines = self.go("position startpos", "depth 6")
        pv = self.pv_lines(lines)
        for line in pv:
            self.assertRegex(line, PV_LINE)
        self.assertEqual([int(PV_LINE.match(line).group(1)) for line in pv], [1, 2, 3, 4, 5, 6])
        match = BESTMOVE.match(lines[-1])
        self.assertIsNotNone(match, lines[-1])
        self.assertIsNotNone(match.group(3), "no ponder move")
        # The best move and the ponder move are the first two moves of the last line.
        self.assertTrue(pv[-1].split(" pv ")[1].startswith(f"{match.group(1)} {match.group(3)}"))

    def test_nodes_limit(self):
        lines = self.go(f"position fen {MIDDLEGAME}", "nodes 20000")
        nodes = int(PV_LINE.match(self.pv_lines(lines)[-1]).group(7))
        self.assertGreaterEqual(nodes, 20000)
        self.assertLess(nodes, 21000)

    def test_movetime_and_clock(self):
        for arguments, low, high in (("movetime 400", 0.35, 2.0), ("wtime 3000 btime 3000", 0.0, 2.5)):
            with self.subTest(arguments):
                self.engine.sync()
                start = time.monotonic()
                self.go(f"position fen {MIDDLEGAME}", arguments)
                took = time.monotonic() - start
                self.assertGreaterEqual(took, low)
                self.assertLess(took, high)

    def test_long_search_reports_hashfull_and_the_current_move(self):
        # After 3 seconds each root move announces itself; after 1 second the lines carry hashfull.
        self.engine.send(f"position fen {MIDDLEGAME}")
        self.engine.send("go infinite")
        lines = self.engine.read_until(lambda line: " currmove " in line, 120)
        self.engine.send("stop")
        lines += self.engine.read_until(engine.is_bestmove, 30)
        pv = self.pv_lines(lines)
        late = [line for line in pv if int(PV_LINE.match(line).group(11)) > 1000]
        self.assertTrue(late and all(" hashfull " in line for line in late), pv[-3:])
        self.assertTrue(all(" hashfull " not in line for line in pv if line not in late))
        for line in lines:
            if " currmove " in line:
                self.assertRegex(line, r"^info depth \d+ currmove [a-h][1-8][a-h][1-8][nbrq]? currmovenumber \d+$")

    def test_an_empty_clock_answers_at_once(self):
        # A clock of 0 (an increment-only game at its start, or a flag about to fall) means moving now,
        # not searching until "stop".
        for arguments in ("wtime 0 btime 0", "wtime 0 btime 0 winc 1000 binc 1000"):
            with self.subTest(arguments):
                lines = self.go("position startpos", arguments, timeout=10)
                self.assertRegex(lines[-1], BESTMOVE)

    def test_a_single_legal_move_is_played_quickly(self):
        # With one legal move the time target is capped at half a second, far below this clock's share.
        self.engine.sync()
        start = time.monotonic()
        lines = self.go("position fen 7k/8/8/8/8/8/8/K5R1 b - - 0 1", "wtime 200000 btime 200000")
        self.assertLess(time.monotonic() - start, 1.5)
        self.assertEqual(lines[-1].split()[1], "h8h7")

    def test_a_short_clock_or_an_early_stop_still_searches_every_root_move(self):
        # However soon the clock or "stop" ends the search, depth 1 is complete: the mate and the free
        # queen are found, and the line reports the searched score.
        mate = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"
        queen = "4k3/8/8/8/8/8/P6q/4K2Q w - - 0 1"
        cases = [
            (mate, "wtime 700 btime 60000", {}, "a1a8", " score mate 1 "),
            (mate, "wtime 1 btime 60000", {}, "a1a8", " score mate 1 "),
            (mate, "wtime 3000 btime 60000", {"Move Overhead": 100}, "a1a8", " score mate 1 "),
            (mate, "wtime 500 btime 500", {"Threads": 4}, "a1a8", " score mate 1 "),
            (queen, "wtime 600 btime 600", {}, "h1h2", " score cp "),
            (mate, "infinite", {}, "a1a8", " score mate 1 "),
        ]
        for fen, arguments, options, move, score in cases:
            with self.subTest(arguments=arguments, options=options):
                eng = engine.started()
                try:
                    for name, value in options.items():
                        eng.send(f"setoption name {name} value {value}")
                    eng.send(f"position fen {fen}")
                    eng.send("go " + arguments)
                    if arguments == "infinite":
                        eng.send("stop")
                    lines = eng.read_until(engine.is_bestmove, 30)
                    self.assertEqual(lines[-1].split()[1], move, lines)
                    last = self.pv_lines(lines)[-1]
                    self.assertIn(score, last)
                    self.assertNotIn(" score cp 0 ", last)
                finally:
                    eng.kill()

    def test_nodes_as_time_is_reproducible(self):
        # With "nodestime" the clock counts nodes, so a new game's search repeats line for line.
        self.engine.send("setoption name nodestime value 50")
        runs = []
        for _ in range(2):
            self.engine.send("ucinewgame")
            runs.append(self.go(f"position fen {MIDDLEGAME}", "wtime 2000 btime 2000"))
        self.assertEqual(runs[0], runs[1])
        # The budget is 50 nodes per millisecond of the clock; a move takes a small share of it.
        nodes = int(PV_LINE.match(self.pv_lines(runs[0])[-1]).group(7))
        self.assertLess(nodes, 50 * 2000)

    def test_a_stopped_search_ends_on_a_whole_line(self):
        # A node limit stops the search inside an iteration, as a clock or "stop" does, but at the same
        # node every time. The last line repeats the best line of the last completed iteration, unless
        # the unfinished iteration found another best move with a longer line: never a bound, never the
        # stub of a line just begun.
        fens = [MIDDLEGAME, "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 2 8",
                "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                "2r2rk1/1bqnbppp/pp1ppn2/8/2PNP3/1PN1BP2/P2QB1PP/2RR2K1 w - - 1 15",
                "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19"]
        for fen in fens:
            for nodes in (30000, 70000, 150000):
                with self.subTest(fen=fen, nodes=nodes):
                    self.engine.send("ucinewgame")
                    lines = self.pv_lines(self.go(f"position fen {fen}", f"nodes {nodes}"))
                    last, before = PV_LINE.match(lines[-1]), PV_LINE.match(lines[-2])
                    line = lambda match: match.group(0).split(" pv ")[1].split()
                    self.assertIsNone(last.group(6), last.group(0))
                    self.assertIsNone(before.group(6), before.group(0))
                    if (last.group(1), last.group(2), last.group(4), line(last)) != \
                            (before.group(1), before.group(2), before.group(4), line(before)):
                        self.assertEqual(int(last.group(1)), int(before.group(1)) + 1)
                        self.assertNotEqual(line(last)[0], line(before)[0])
                        self.assertGreater(len(line(last)), len(line(before)))

    def test_mate_limit_finds_the_mate(self):
        # The back-rank mate; the search stops as soon as it has proved it.
        lines = self.go("position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "mate 1")
        self.assertIn(" score mate 1 ", self.pv_lines(lines)[-1])
        self.assertEqual(lines[-1].split()[1], "a1a8")

    def test_mated_and_stalemated_roots(self):
        for fen, score in (("k6R/8/1K6/8/8/8/8/8 b - - 0 1", "mate 0"), ("k7/8/1Q6/8/8/8/8/7K b - - 0 1", "cp 0")):
            with self.subTest(fen):
                lines = self.go(f"position fen {fen}", "depth 5")
                self.assertEqual(lines, [EVALUATION_LINE, f"info depth 0 score {score}", "bestmove (none)"])

    def test_infinite_waits_for_stop(self):
        self.engine.send("position startpos")
        self.engine.send("go infinite")
        time.sleep(0.5)
        # The loop answers while the search runs.
        self.assertNotIn(True, [engine.is_bestmove(line) for line in self.engine.sync()])
        self.engine.send("stop")
        lines = self.engine.read_until(engine.is_bestmove, 30)
        self.assertRegex(lines[-1], BESTMOVE)

    def test_infinite_search_of_a_mate_waits_for_stop(self):
        self.engine.send("position fen k6R/8/1K6/8/8/8/8/8 b - - 0 1")
        self.engine.send("go infinite")
        self.assertEqual(self.engine.read_line(10), EVALUATION_LINE)
        self.assertEqual(self.engine.read_line(10), "info depth 0 score mate 0")
        self.assertEqual(self.engine.sync(), [])
        self.engine.send("stop")
        self.assertEqual(self.engine.read_line(10), "bestmove (none)")

    def test_ponder_waits_for_ponderhit(self):
        self.engine.send("position startpos moves e2e4")
        self.engine.send("go ponder wtime 300 btime 300")
        time.sleep(1.0)
        # The clock ran out long ago, but a ponder search does not stop on time.
        self.assertNotIn(True, [engine.is_bestmove(line) for line in self.engine.sync()])
        self.engine.send("ponderhit")
        lines = self.engine.read_until(engine.is_bestmove, 5)
        self.assertRegex(lines[-1], BESTMOVE)

    def test_a_held_search_waits_even_when_its_limit_is_met(self):
        # Pondering and "infinite" hold the result back until "ponderhit" or "stop", however soon the
        # mate limit is met (by the main thread or a helper) or however far the move time lies.
        mate = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"
        cases = [(mate, "ponder mate 1", "ponderhit", 1), (mate, "ponder mate 1", "ponderhit", 3),
                 (mate, "infinite mate 1", "stop", 1), (mate, "infinite mate 1", "stop", 3),
                 (MIDDLEGAME, "ponder movetime 9223372036854775807", "ponderhit", 2)]
        for fen, arguments, release, threads in cases:
            with self.subTest(arguments=arguments, threads=threads):
                self.engine.send(f"setoption name Threads value {threads}")
                self.engine.send(f"position fen {fen}")
                self.engine.send("go " + arguments)
                time.sleep(0.5)
                self.assertNotIn(True, [engine.is_bestmove(line) for line in self.engine.sync()])
                self.engine.send(release)
                time.sleep(0.5)
                lines = self.engine.sync()
                if "movetime" in arguments:
                    # After "ponderhit" the move time still runs: only "stop" ends this one.
                    self.assertNotIn(True, [engine.is_bestmove(line) for line in lines])
                    self.engine.send("stop")
                    lines = self.engine.read_until(engine.is_bestmove, 10)
                    self.assertRegex(lines[-1], BESTMOVE)
                else:
                    self.assertEqual(lines[-1].split()[:2], ["bestmove", "a1a8"], lines)

    def test_the_longest_move_time_ends_by_stop(self):
        # The helpers stop at the same moment as the main thread: a deadline that wrapped around would
        # stop them at once.
        self.engine.send("setoption name Threads value 2")
        self.engine.send("position startpos")
        self.engine.send("go movetime 9223372036854775807")
        time.sleep(0.3)
        self.assertNotIn(True, [engine.is_bestmove(line) for line in self.engine.sync()])
        self.engine.send("stop")
        self.assertRegex(self.engine.read_until(engine.is_bestmove, 10)[-1], BESTMOVE)

    def test_searchmoves_restricts_the_root(self):
        lines = self.go("position startpos", "depth 5 searchmoves a2a3 h2h3")
        self.assertIn(lines[-1].split()[1], ("a2a3", "h2h3"))
        for line in self.pv_lines(lines):
            self.assertIn(line.split(" pv ")[1].split()[0], ("a2a3", "h2h3"))

    def test_searchmoves_naming_no_legal_move_is_ignored(self):
        # With legal moves at the root, a list that names none of them does not empty the search.
        for fen in ("startpos", "fen 4k3/8/8/8/8/8/3q4/4K3 w - - 0 1"):
            with self.subTest(fen):
                lines = self.go(f"position {fen}", "depth 4 searchmoves e2e5 zz")
                self.assertEqual(int(PV_LINE.match(self.pv_lines(lines)[-1]).group(1)), 4, lines[-2:])
                self.assertRegex(lines[-1], BESTMOVE)

    def test_limits_below_one_are_not_given(self):
        # "nodes -5" and "movetime -1" would stop at once; they count as absent, so the search runs until
        # it is stopped.
        for arguments in ("nodes -5", "movetime -1", "depth -3"):
            with self.subTest(arguments):
                self.engine.send("position startpos")
                self.engine.send("go " + arguments)
                time.sleep(0.3)
                # The lines before "stop" count too: a slow machine may print nothing new after it.
                lines = self.engine.sync()
                self.assertNotIn(True, [engine.is_bestmove(line) for line in lines])
                self.engine.send("stop")
                lines += self.engine.read_until(engine.is_bestmove, 10)
                self.assertRegex(self.pv_lines(lines)[-1], PV_LINE)

    def test_castling_is_written_in_the_notation_of_the_variant(self):
        fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
        for chess960, move in (("false", "e1g1"), ("true", "e1h1")):
            with self.subTest(chess960=chess960):
                self.engine.send(f"setoption name UCI_Chess960 value {chess960}")
                lines = self.go(f"position fen {fen}", f"depth 3 searchmoves {move}")
                self.assertEqual(lines[-1].split()[:2], ["bestmove", move])
                self.assertTrue(all(line.split(" pv ")[1].startswith(move) for line in self.pv_lines(lines)))

    def test_multipv_prints_a_block_per_iteration(self):
        self.engine.send("setoption name MultiPV value 3")
        lines = self.go("position startpos", "depth 5")
        pv = self.pv_lines(lines)
        self.assertEqual(len(pv), 15)
        for i, line in enumerate(pv):
            match = PV_LINE.match(line)
            self.assertIsNotNone(match, line)
            self.assertEqual(int(match.group(3)), i % 3 + 1)
            self.assertEqual(int(match.group(1)), i // 3 + 1)
        firsts = {line.split(" pv ")[1].split()[0] for line in pv[-3:]}
        self.assertEqual(len(firsts), 3)

    def test_show_wdl(self):
        self.engine.send("setoption name UCI_ShowWDL value true")
        lines = self.go("position startpos", "depth 3")
        for line in self.pv_lines(lines):
            wdl = re.search(r" wdl (\d+) (\d+) (\d+) ", line)
            self.assertIsNotNone(wdl, line)
            self.assertEqual(sum(int(x) for x in wdl.groups()), 1000)

    def test_go_twice_without_position(self):
        # The second search reuses the kept game history and plays a legal move of the same position.
        self.go("position startpos moves e2e4 e7e5", "depth 4")
        self.engine.send("go depth 4")
        second = self.engine.read_until(engine.is_bestmove)
        legal = [line.split(":")[0] for line in self.engine.perft("go perft 1")[:-3]]
        self.assertEqual(len(legal), 29)
        self.assertIn(second[-1].split()[1], legal)

    def test_quit_and_end_of_input_stop_a_search(self):
        for ending in ("quit", None):
            with self.subTest(ending):
                eng = engine.started()
                try:
                    eng.send("go infinite")
                    eng.sync()
                    start = time.monotonic()
                    if ending:
                        eng.send(ending)
                    eng.close_input()
                    self.assertEqual(eng.wait(10), 0)
                    self.assertLess(time.monotonic() - start, 5)
                finally:
                    eng.kill()


if __name__ == "__main__":
    engine.main()
