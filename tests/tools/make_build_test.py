"""The engine built by the Makefile at the top of the repository, the way the workers of a distributed
testing framework build it: `make -j EXE=path CXX=compiler EVALFILE=network`. The engine must appear at
the path with the network built in under its file name (found with no such file in the current folder
or beside the engine), give the "bench" of the CMake build with the same network, read by the
framework's rule, and be profile-guided when the build says the compiler allows it. Run as
`make_build_test.py SOURCE_DIR MAKE_BUILD_DIR CXX CMAKE_ENGINE MAKE_NETWORK`; MAKE_BUILD_DIR (which
also holds the network) is kept, so a second run builds only what changed."""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import bench_rule  # noqa: E402

SOURCE_DIR = MAKE_BUILD_DIR = CXX = CMAKE_ENGINE = MAKE_NETWORK = None
NETWORK_NAME = "make-test_1.nnue"


def run(command, stdin=b"", timeout=300, **options):
    return subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout, **options)


def generated_network():
    """The network to build in, kept in MAKE_BUILD_DIR and rewritten only when its bytes change, so
    that an unchanged network rebuilds nothing."""
    folder = os.path.join(MAKE_BUILD_DIR, "network")
    os.makedirs(folder, exist_ok=True)
    path, fresh = os.path.join(folder, NETWORK_NAME), os.path.join(folder, "fresh.nnue")
    made = run([MAKE_NETWORK, "moderate", "3", fresh])
    assert made.returncode == 0, made.stdout
    if os.path.exists(path) and filecmp.cmp(path, fresh, shallow=False):
        os.remove(fresh)
    else:
        os.replace(fresh, path)
    return path


class MakeBuildTest(unittest.TestCase):
    def test_make_builds_the_engine_with_the_network_built_in(self):
        with tempfile.TemporaryDirectory() as folder:
            network = generated_network()
            exe = os.path.join(folder, "engines", "vornhelm-dev")
            build = run(["make", "-C", SOURCE_DIR, "-j2", f"EXE={exe}", f"CXX={CXX}", f"EVALFILE={network}",
                         f"BUILD_DIR={MAKE_BUILD_DIR}"], timeout=1800)
            log = build.stdout.decode(errors="replace")
            self.assertEqual(build.returncode, 0, log[-4000:])

            # The CMake build's engine with the same network as a file.
            reference = run([CMAKE_ENGINE], f"setoption name EvalFile value {network}\nbench\nquit\n".encode())
            expected_nodes, _ = bench_rule.read_bench(reference.stdout.decode())
            self.assertIsNotNone(expected_nodes)

            # Run where no file of the network's name is, nor beside the engine: the default name loads
            # the built-in bytes.
            os.makedirs(os.path.join(folder, "elsewhere"))
            options = dict(cwd=os.path.join(folder, "elsewhere"))
            uci = run([exe, "uci"], **options).stdout.decode()
            self.assertIn(f"\noption name EvalFile type string default {NETWORK_NAME}\n", uci)
            searched = run([exe, "position startpos", "go depth 2"], **options).stdout.decode().splitlines()
            self.assertIn(f"info string NNUE evaluation using {NETWORK_NAME} enabled", searched)
            self.assertTrue(searched[-1].startswith("bestmove "), searched[-3:])

            bench = run([exe, "bench"], **options)
            self.assertEqual(bench.returncode, 0)
            nodes, speed = bench_rule.read_bench(bench.stdout.decode())
            self.assertEqual(nodes, expected_nodes)
            self.assertGreater(speed, 0)

            report = run([exe, "compiler"], **options).stdout.decode()
            if "Plain build: " not in log:
                self.assertIn(" PGO", report)


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    SOURCE_DIR, MAKE_BUILD_DIR, CXX, CMAKE_ENGINE, MAKE_NETWORK = sys.argv[1:6]
    del sys.argv[1:6]
    if shutil.which("make") is None:
        sys.exit("make_build_test.py needs make")
    unittest.main(verbosity=2)
