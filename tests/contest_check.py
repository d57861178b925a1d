#!/usr/bin/env python3
"""Checks the contest tool example, examples/contest/:
  - its input validator accepts the program's case of every pair of
    examples/pairs.txt (status 42), and refuses each broken variant of a
    case (status 43): with the full sequence first and with the kept one
    first;
  - its generator's run script, run as such a tool runs a generator (in a
    fresh empty folder, standard output a file, standard error a pipe, a
    German locale in the environment, the program in PATH), writes the
    program's own bytes, leaves the folder empty and ends with status 0.
    contest_check.py SOURCES PROGRAM"""
import os
import subprocess
import sys
import tempfile

SOURCES, PROGRAM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
CONTEST = os.path.join(SOURCES, "examples", "contest")
VALIDATOR = os.path.join(CONTEST, "input_validators", "validate.py")
RUN = os.path.join(CONTEST, "generators", "subseqgen", "run")
ACCEPTED, REFUSED = 42, 43

with open(os.path.join(SOURCES, "examples", "pairs.txt")) as pairs_file:
    PAIRS = [tuple(line.split()) for line in pairs_file]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def case_of(*arguments):
    return subprocess.run([PROGRAM, *arguments], stdout=subprocess.PIPE, check=True,
                          env={**os.environ, "LC_ALL": "C"}).stdout


def validate(data):
    """The validator's status for the case DATA, and what it said."""
    done = subprocess.run([sys.executable, VALIDATOR], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    return done.returncode, done.stderr.decode(errors="replace")


def lines(data):
    """The three lines of a case, without their CR LF."""
    return data.split(b"\r\n")[:3]


def joined(first, second, third):
    return b"".join(line + b"\r\n" for line in (first, second, third))


def items_line(items):
    return b"".join(item + b" " for item in items)


def full_and_kept(a, b):
    """Which of lines 2 and 3 is the full sequence: (full, kept)."""
    return (a, b) if len(a.split()) >= len(b.split()) else (b, a)


def replaced(a, b, new):
    """Lines 2 and 3 with every item equal to the full line's first one
    made NEW: the counts and the subsequence stay as they were."""
    old = full_and_kept(a, b)[0].split()[0]
    return tuple(items_line(new if item == old else item for item in line.split()) for line in (a, b))


def kept_changed(a, b, change):
    """Lines 2 and 3 with the kept line's items made change(items, full)."""
    full, kept = full_and_kept(a, b)
    changed = items_line(change(kept.split(), full.split()))
    return (changed, b) if kept is a else (a, changed)


def swapped(kept, full):
    """The first two kept items swapped (the case has two that differ)."""
    return [kept[1], kept[0]] + kept[2:]


def foreign(kept, full):
    """The last kept item one more than any item of the full line."""
    return kept[:-1] + [b"%d" % (max(int(item) for item in full) + 1)]


def counts(first, second):
    return b"%d %d" % (first, second)


# Variants of a case that are still its kind, and the broken ones: what
# each does, and how it makes the case from its three lines (the count line
# and lines 2 and 3, without their line ends).
ACCEPTED_VARIANTS = [
    ("the lowest item", lambda c, a, b: joined(c, *replaced(a, b, b"-1000000"))),
    ("the highest item", lambda c, a, b: joined(c, *replaced(a, b, b"999999"))),
]
BROKEN = [
    ("an LF line end", lambda c, a, b: c + b"\r\n" + a + b"\n" + b + b"\r\n"),
    ("an LF end of the count line", lambda c, a, b: c + b"\n" + a + b"\r\n" + b + b"\r\n"),
    ("an LF end of the last line", lambda c, a, b: c + b"\r\n" + a + b"\r\n" + b + b"\n"),
    ("a missing trailing space", lambda c, a, b: joined(c, a[:-1], b)),
    ("a missing trailing space on the last line", lambda c, a, b: joined(c, a, b[:-1])),
    ("two spaces after an item", lambda c, a, b: joined(c, a.replace(b" ", b"  ", 1), b)),
    ("a space before the count line's end", lambda c, a, b: joined(c + b" ", a, b)),
    ("a first count one more", lambda c, a, b: joined(counts(int(c.split()[0]) + 1, int(c.split()[1])), a, b)),
    ("a second count one less", lambda c, a, b: joined(counts(int(c.split()[0]), int(c.split()[1]) - 1), a, b)),
    ("the counts swapped", lambda c, a, b: joined(b" ".join(reversed(c.split())), a, b)),
    ("an item 999999 + 1", lambda c, a, b: joined(c, *replaced(a, b, b"1000000"))),
    ("an item -1000000 - 1", lambda c, a, b: joined(c, *replaced(a, b, b"-1000001"))),
    ("a leading zero", lambda c, a, b: joined(c, b"0" + a, b)),
    ("a kept line with two items swapped", lambda c, a, b: joined(c, *kept_changed(a, b, swapped))),
    ("a kept item the full line lacks", lambda c, a, b: joined(c, *kept_changed(a, b, foreign))),
    ("bytes after the third line", lambda c, a, b: joined(c, a, b) + b"\r\n"),
    ("no third line", lambda c, a, b: c + b"\r\n" + a + b"\r\n"),
]


def check_validator():
    for count, chance in PAIRS:
        status, said = validate(case_of(count, chance))
        check(status == ACCEPTED, f"validator: status {status} for subseqgen {count} {chance}: {said}")
    # The full line first (1000 0.5 is "1000 515", 300000 0.5 "300000
    # 150145"), the kept one first (100 0.5 is "48 100", 100000 0.5 "49853
    # 100000"): each with two kept items that differ, the larger ones read
    # by the validator in more than one piece.
    for arguments in (("1000", "0.5"), ("100", "0.5"), ("300000", "0.5"), ("100000", "0.5")):
        count_line, a, b = lines(case_of(*arguments))
        status, said = validate(joined(count_line, a, b))
        check(status == ACCEPTED, f"validator: status {status} for subseqgen {' '.join(arguments)}: {said}")
        for what, making in ACCEPTED_VARIANTS:
            status, said = validate(making(count_line, a, b))
            check(status == ACCEPTED,
                  f"validator: status {status} for subseqgen {' '.join(arguments)} with {what}: {said}")
        for what, breaking in BROKEN:
            status, said = validate(breaking(count_line, a, b))
            check(status == REFUSED and said,
                  f"validator: status {status} for subseqgen {' '.join(arguments)} with {what}: {said!r}")


def check_run_script():
    """Runs the run script as a contest tool runs a generator."""
    for count, chance in (("5", "0.5"), ("0x186A0", "0.9"), ("99998", "0.5")):
        with tempfile.TemporaryDirectory() as work:
            bin_folder = os.path.join(work, "bin")
            os.mkdir(bin_folder)
            os.symlink(PROGRAM, os.path.join(bin_folder, "subseqgen"))
            fresh = os.path.join(work, "fresh")
            os.mkdir(fresh)
            case_path = os.path.join(work, "case.in")
            environment = {**os.environ, "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8",
                           "PATH": bin_folder + os.pathsep + os.environ["PATH"]}
            with open(case_path, "wb") as case:
                done = subprocess.run([RUN, count, chance], cwd=fresh, env=environment,
                                      stdin=subprocess.DEVNULL, stdout=case, stderr=subprocess.PIPE)
            with open(case_path, "rb") as case:
                written = case.read()
            what = f"run {count} {chance}"
            check(done.returncode == 0, f"{what}: status {done.returncode}: {done.stderr!r}")
            check(not done.stderr, f"{what} wrote on standard error: {done.stderr!r}")
            check(written == case_of(count, chance), f"{what}: not the program's bytes")
            check(not os.listdir(fresh), f"{what} left {os.listdir(fresh)} in its folder")


def main():
    check_validator()
    check_run_script()
    for failure in failures:
        print(failure)
    if not failures:
        print("the validator takes every case of the program and refuses each broken one; "
              "the run script writes the program's bytes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
