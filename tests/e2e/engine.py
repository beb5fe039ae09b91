"""Runs the engine as a child process and talks to it over stdin/stdout, line by line, with timeouts.

Shared by every end-to-end test. A test script is run as `python3 script.py [--runner PROGRAM] ENGINE
[unittest args]`; call `engine.main()` at its end and build engines with `Engine()` (the path given on
the command line), or run one to its end with `run()`; start it no other way, since only these know the
runner and the line ends. The runner starts an engine built for another system, for example a Windows
engine under a Windows runtime layer. A Windows engine ends its lines with CR LF; the harness hands them
on with LF alone, so the tests read the same lines from every build.
"""

import os
import queue
import re
import subprocess
import sys
import threading
import unittest

ENGINE_PATH = None
RUNNER = []
WINDOWS = False
DEFAULT_TIMEOUT = 30.0


class EngineError(AssertionError):
    pass


def command(*args, path=None):
    """The command line that starts the engine (or the engine at `path`) with the given command-line
    words."""
    return [*RUNNER, path or ENGINE_PATH, *map(str, args)]


def unix_line_ends(data):
    """The bytes as the engine meant them: a Windows engine's CR LF line ends become LF."""
    return data.replace(b"\r\n", b"\n") if WINDOWS else data


def run(*args, timeout=DEFAULT_TIMEOUT, stderr=subprocess.PIPE, **options):
    """Runs the engine with the given command-line words to its end; the result's stdout and stderr are
    bytes with LF line ends (with stderr=subprocess.STDOUT, stdout holds both streams as written)."""
    result = subprocess.run(command(*args), stdout=subprocess.PIPE, stderr=stderr, timeout=timeout, **options)
    result.stdout = unix_line_ends(result.stdout)
    if result.stderr is not None:
        result.stderr = unix_line_ends(result.stderr)
    return result


# What the sanitizer builds print on standard error when they find a fault. The thread sanitizer
# goes on running after a report, so a test that ends its engine by killing it would miss one.
SANITIZER_REPORT = re.compile(r"(Address|Leak|Thread|UndefinedBehavior)Sanitizer|runtime error: ")


class Engine:
    """One engine process. Lines are returned as str without their end of line; bytes that are not
    UTF-8 survive as surrogate escapes (use `read_raw_line` to get bytes)."""

    def __init__(self, args=(), path=None, cwd=None):
        """Starts the engine, or the engine at `path`, with the command-line words `args`."""
        self.proc = subprocess.Popen(command(*args, path=path), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd)
        self._lines = queue.Queue()
        self._reported = False
        self._stderr = []
        self._out_thread = threading.Thread(target=self._pump, args=(self.proc.stdout, self._lines.put),
                                            daemon=True)
        self._err_thread = threading.Thread(target=self._pump, args=(self.proc.stderr, self._stderr.append),
                                            daemon=True)
        self._out_thread.start()
        self._err_thread.start()

    @staticmethod
    def _pump(stream, put):
        for raw in iter(stream.readline, b""):
            put(unix_line_ends(raw))
        put(None)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    # Writing.
    def send(self, line):
        """Sends one line (str or bytes); the end of line is added."""
        data = line if isinstance(line, bytes) else line.encode("utf-8", "surrogateescape")
        self.send_raw(data + b"\n")

    def send_raw(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except BrokenPipeError as error:
            raise EngineError(f"engine closed its input; stderr: {self.stderr()!r}") from error

    def close_input(self):
        if not self.proc.stdin.closed:
            self.proc.stdin.close()

    # Reading.
    def read_raw_line(self, timeout=DEFAULT_TIMEOUT):
        """The next line as bytes, end of line included; None at the end of output."""
        try:
            return self._lines.get(timeout=timeout)
        except queue.Empty:
            raise EngineError(f"no output within {timeout} s; stderr: {self.stderr()!r}") from None

    def read_line(self, timeout=DEFAULT_TIMEOUT):
        raw = self.read_raw_line(timeout)
        if raw is None:
            raise EngineError(f"output ended (exit {self.proc.poll()}); stderr: {self.stderr()!r}")
        return raw.rstrip(b"\n").decode("utf-8", "surrogateescape")

    def read_until(self, done, timeout=DEFAULT_TIMEOUT):
        """Lines up to and including the first for which done(line) holds (done may be a text that the
        line must equal)."""
        test = done if callable(done) else (lambda line: line == done)
        lines = []
        while True:
            lines.append(self.read_line(timeout))
            if test(lines[-1]):
                return lines

    def sync(self, timeout=DEFAULT_TIMEOUT):
        """Sends "isready" and returns the lines printed before "readyok"."""
        self.send("isready")
        return self.read_until("readyok", timeout)[:-1]

    def command(self, line, timeout=DEFAULT_TIMEOUT):
        """Sends a command and returns what it printed (up to the answer of a following "isready")."""
        self.send(line)
        return self.sync(timeout)

    def perft(self, line, timeout=DEFAULT_TIMEOUT):
        """Sends a "go perft" command and returns its output up to the blank line after the total (the
        count runs on the search thread, so "isready" may be answered before it ends)."""
        self.send(line)
        lines = self.read_until(lambda text: text.startswith("Nodes searched: "), timeout)
        lines.append(self.read_line(timeout))
        return lines

    def legal_moves(self, timeout=DEFAULT_TIMEOUT):
        """The legal moves of the current position, as "go perft 1" lists them."""
        return {line.split(": ")[0] for line in self.perft("go perft 1", timeout) if line.endswith(": 1")}

    def read_search(self, timeout=DEFAULT_TIMEOUT):
        """Reads a search's output up to its "bestmove" line; returns the deepest depth its "info" lines
        reported and the best move."""
        lines = self.read_until(is_bestmove, timeout)
        depths = [int(line.split()[2]) for line in lines if line.startswith("info depth ")]
        return max(depths, default=0), lines[-1].split()[1]

    def remaining_output(self, timeout=DEFAULT_TIMEOUT):
        """Every line still to come, once the engine has ended its output."""
        lines = []
        while True:
            raw = self.read_raw_line(timeout)
            if raw is None:
                return lines
            lines.append(raw.rstrip(b"\n").decode("utf-8", "surrogateescape"))

    def stderr(self):
        return b"".join(chunk for chunk in list(self._stderr) if chunk).decode("utf-8", "replace")

    # Ending.
    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the process to end and returns its exit status."""
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise EngineError(f"engine did not exit within {timeout} s") from None
        self._out_thread.join(timeout)
        self._err_thread.join(timeout)
        return status

    def quit(self, timeout=DEFAULT_TIMEOUT):
        self.send("quit")
        self.close_input()
        return self.wait(timeout)

    def kill(self):
        """Ends the process; fails if a sanitizer reported a fault on standard error."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._err_thread.join(DEFAULT_TIMEOUT)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (OSError, ValueError):
                pass
        report = self.stderr()
        if SANITIZER_REPORT.search(report) and not self._reported:
            self._reported = True
            raise EngineError(f"sanitizer report on standard error:\n{report[-4000:]}")


def is_bestmove(line):
    return line.startswith("bestmove ")


def line_value(lines, prefix):
    """The rest of the first line that starts with `prefix`; None if no line does."""
    return next((line[len(prefix):] for line in lines if line.startswith(prefix)), None)


STARTUP_LINE = "Vornhelm 130121 by the Vornhelm developers (see AUTHORS file)"

# The network built into the engine, by the name "EvalFile" gives it, and its file in the repository.
DEFAULT_NETWORK = "vh-eb619e4af76e.nnue"
DEFAULT_NETWORK_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "nnue", DEFAULT_NETWORK)
NETWORK_LINE = f"info string NNUE evaluation using {DEFAULT_NETWORK} enabled"


def network_error_lines(name):
    """The lines the engine ends with when "Use NNUE" is on and the network `name` could not be loaded."""
    prefix = "info string ERROR: "
    return [
        prefix + 'If the UCI option "Use NNUE" is set to true, network evaluation parameters compatible with the'
        " engine must be available.",
        prefix + f"The option is set to true, but the network file {name} was not loaded successfully.",
        prefix + "The UCI option EvalFile might need to specify the full path, including the directory name, to the"
        " network file.",
        prefix + f"The default net can be downloaded from: https://vornhelm.example/api/nn/{DEFAULT_NETWORK}",
        prefix + "The engine will be terminated now.",
    ]


def started(args=()):
    """An engine whose start-up line has been read and checked."""
    engine = Engine(args)
    line = engine.read_line()
    if line != STARTUP_LINE:
        engine.kill()
        raise EngineError(f"unexpected start-up line {line!r}")
    return engine


def main():
    """Entry of a test script: takes the runner and the engine path from the command line, then runs the
    tests."""
    global ENGINE_PATH, RUNNER, WINDOWS
    if len(sys.argv) >= 3 and sys.argv[1] == "--runner":
        RUNNER = [sys.argv.pop(2)]
        sys.argv.pop(1)
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} [--runner PROGRAM] ENGINE [unittest arguments]")
    ENGINE_PATH = os.path.abspath(sys.argv.pop(1))
    WINDOWS = ENGINE_PATH.lower().endswith(".exe")
    if WINDOWS and os.name != "nt" and not RUNNER:
        sys.exit(f"{sys.argv[0]}: a Windows engine needs a runner here, for example --runner scripts/run_windows.sh")
    unittest.main(verbosity=2)
