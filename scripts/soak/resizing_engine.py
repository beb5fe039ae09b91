#!/usr/bin/env python3
"""Runs an engine and passes its input through, adding a "setoption name Hash" with the next size of a
cycle before every "ucinewgame", so that a long match also resizes the table between games. The engine
writes its output and its error stream straight to ours; the input is forwarded chunk by chunk as it
arrives, so the clock of a game loses no more than a copy.

    resizing_engine.py SIZES ENGINE [ARGS ...]      (SIZES: megabytes separated by commas, e.g. 1,16,64)
"""

import itertools
import os
import subprocess
import sys
import threading


def main():
    sizes = itertools.cycle(int(size) for size in sys.argv[1].split(","))
    engine = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, bufsize=0)

    # The relay ends with the engine, at once: a runner that sees the process linger after "quit" may
    # kill it late and take that for the end of the engine that replaced it.
    def follow():
        status = engine.wait()
        if status != 0:
            sys.stderr.write(f"engine ended with status {status}\n")
            sys.stderr.flush()
        os._exit(status if status >= 0 else 128 - status)

    threading.Thread(target=follow, daemon=True).start()
    pending = b""
    try:
        while True:
            chunk = os.read(0, 65536)
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            out = b""
            for line in lines:
                if line.strip() == b"ucinewgame":
                    out += b"setoption name Hash value %d\n" % next(sizes)
                out += line + b"\n"
            if out:
                engine.stdin.write(out)
    except BrokenPipeError:
        pass
    try:
        if pending:
            engine.stdin.write(pending)
        engine.stdin.close()
    except BrokenPipeError:
        pass
    threading.Event().wait()  # the follower ends the process with the engine


if __name__ == "__main__":
    main()
