#!/usr/bin/env python3
"""Makes the test set of pairs.txt (one case a line: an item count and a keep
probability), one file a case named by its pair (1000_0.5.in is
"subseqgen 1000 0.5"), in the folder given (cases_py by default), and stops
at the first failure:
    python3 make_set.py [FOLDER]
A case that fails or is interrupted (control-C) leaves no file behind; after
control-C the script ends by SIGINT, as the program does."""
import os
import signal
import subprocess
import sys

# A point as the decimal mark, whatever the user's locale.
ENVIRONMENT = {**os.environ, "LC_ALL": "C"}
PAIRS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pairs.txt")


def make_case(count, chance, path):
    """Writes the case of count and chance (each a number or a text) into
    the file path, the program's report going straight to standard error.
    Returns the run's status (negative: the number of the signal that ended
    it); leaves no file when it is not 0."""
    # The case streams into the file, its bytes as they are (CR LF
    # included): the script never holds it, whatever its size.
    with open(path, "wb") as case:
        try:
            status = subprocess.run(["subseqgen", str(count), str(chance)], stdout=case,
                                    env=ENVIRONMENT).returncode
        except BaseException:  # no program to run, say
            os.remove(path)
            raise
    if status != 0:
        os.remove(path)
    return status


def main():
    # Control-C reaches the program too, which writes its report and ends by
    # SIGINT; the script only notes it, so that no traceback covers the
    # report. A handler, unlike an ignored signal, is not inherited: the
    # program meets control-C as it would from the shell. A SIGINT ignored
    # at start (a background job of a script) stays ignored, for both.
    interrupted = []
    if signal.getsignal(signal.SIGINT) is not signal.SIG_IGN:
        signal.signal(signal.SIGINT, lambda number, frame: interrupted.append(number))
    folder = sys.argv[1] if len(sys.argv) > 1 else "cases_py"
    os.makedirs(folder, exist_ok=True)
    with open(PAIRS) as pairs:
        for line in pairs:
            count, chance = line.split()
            path = os.path.join(folder, f"{count}_{chance}.in")
            status = make_case(count, chance, path)
            if interrupted or status == -signal.SIGINT:
                # Ends as the shell expects of a control-C: by SIGINT.
                signal.signal(signal.SIGINT, signal.SIG_DFL)
                os.kill(os.getpid(), signal.SIGINT)
            if status < 0:
                sys.exit(f"{path} (subseqgen {count} {chance}) failed: killed by "
                         f"{signal.Signals(-status).name}")
            if status > 0:
                sys.exit(f"{path} (subseqgen {count} {chance}) failed: exit status {status}")


if __name__ == "__main__":
    main()
