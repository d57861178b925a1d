#!/usr/bin/env python3
"""Makes a test set, one file a case (1.in, 2.in, ...), in the folder given
(cases by default), and stops at the first failure:
    python3 make_set.py [FOLDER]
A case that fails or is interrupted (control-C) leaves no file behind."""
import os
import signal
import subprocess
import sys

# A point as the decimal mark, whatever the user's locale.
ENVIRONMENT = {**os.environ, "LC_ALL": "C"}


def make_case(count, chance, path):
    """Writes the case of count and chance (each a number or a text) into
    the file path. Raises RuntimeError, and leaves no file, when the run
    fails."""
    try:
        # The case streams into the file, its bytes as they are (CR LF
        # included): the script never holds it, whatever its size.
        with open(path, "wb") as case:
            run = subprocess.run(["subseqgen", str(count), str(chance)], stdout=case,
                                 stderr=subprocess.PIPE, env=ENVIRONMENT)
        if run.returncode != 0 or run.stderr:
            if run.returncode < 0:
                ending = f"killed by {signal.Signals(-run.returncode).name}"
            else:
                ending = f"exit status {run.returncode}"
            raise RuntimeError(f"subseqgen {count} {chance}: {ending}\n"
                               + run.stderr.decode(errors="replace"))
    except BaseException:  # a failure, or control-C
        if os.path.exists(path):
            os.remove(path)
        raise


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "cases"
    os.makedirs(folder, exist_ok=True)
    pairs = [(count, chance) for count in (1, 10, 100, 1000, 100000)
             for chance in (0, 0.1, 0.5, 0.9, 1)]
    for n, (count, chance) in enumerate(pairs, start=1):
        try:
            make_case(count, chance, os.path.join(folder, f"{n}.in"))
        except RuntimeError as failure:
            sys.exit(f"case {n}: {failure}")


if __name__ == "__main__":
    main()
