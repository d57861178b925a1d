#!/usr/bin/env python3
"""Runs the setter's examples in examples/ as the README shows them, each
with the built program first in PATH, and checks what each promises:
  - the set it makes is the program's own output for each pair, under a
    German locale too (the example keeps a point as the decimal mark);
  - a case that fails (a report and status 1, or a death by a signal) stops
    the set: no file for it, none for the cases after it;
  - control-C sent to the example's process group while a case is being
    written removes that case's file and ends the example by SIGINT, with
    no traceback of its own;
  - the Makefile makes its cases again once the program is newer;
  - the verify example passes each example's set, and names each file of a
    set that was changed, cut short or removed, ending with status 1;
  - each writes the case straight into its file (the program's standard
    output is the file, not a pipe the example reads);
  - the README shows the shell example exactly as the file holds it.
    examples_check.py SOURCES PROGRAM"""
import os
import signal
import subprocess
import sys
import tempfile
import time

SOURCES, PROGRAM = sys.argv[1], os.path.abspath(sys.argv[2])
EXAMPLES = os.path.join(SOURCES, "examples")

# The set every example makes, one pair a line.
with open(os.path.join(EXAMPLES, "pairs.txt")) as pairs_file:
    PAIRS = [tuple(line.split()) for line in pairs_file]
# The pair whose case the stand-in program spoils, and its place in the set.
SPOILED = ("1000", "0.1")
SPOILED_INDEX = PAIRS.index(SPOILED)

# Each example that makes a set, and how to run it with a folder.
EXAMPLES_TABLE = [
    ("make_set.sh", lambda folder: ["bash", os.path.join(EXAMPLES, "make_set.sh"), folder]),
    ("make_set.py", lambda folder: [sys.executable, os.path.join(EXAMPLES, "make_set.py"), folder]),
    ("Makefile", lambda folder: ["make", "-s", "-f", os.path.join(EXAMPLES, "Makefile"), "-j4",
                                 f"FOLDER={folder}"]),
]
VERIFY = lambda folder: ["bash", os.path.join(EXAMPLES, "verify_set.sh"), folder]


def file_name(i):
    """The file of pair i, by the one naming rule of every example."""
    return f"{PAIRS[i][0]}_{PAIRS[i][1]}.in"


# A stand-in for the program: the real one for every pair but the spoiled
# one, which writes part of a case and then fails as SPOIL says (a report
# and status 1, death by SIGKILL, or waiting for control-C once it has
# touched READY). It refuses to run when its standard output is no file.
STAND_IN = """#!/bin/sh
if [ ! -f /dev/stdout ]; then
  echo "standard output is not a file" >&2
  exit 3
fi
if [ "$1 $2" != "$SPOILED_PAIR" ]; then exec "$REAL_PROGRAM" "$@"; fi
printf '1000 100\\r\\n-5 7 ' || exit 1
case $SPOIL in
  status) printf 'Exception EInOutError in module subseqgen at 00001000.\\r\\nI/O error 112.\\r\\n\\r\\n' >&2; exit 1 ;;
  signal) kill -KILL $$ ;;
  interrupt) : >"$READY"; exec sleep 600 ;;
esac
"""

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def expected_bytes(count, chance):
    return subprocess.run([PROGRAM, count, chance], stdout=subprocess.PIPE, check=True,
                          env={**os.environ, "LC_ALL": "C"}).stdout


def environment(bin_folder, spoil="", ready=""):
    """The example's environment: a German locale, the program of bin_folder
    first in PATH, and for the stand-in how to spoil its pair (none when
    spoil is empty)."""
    return {**os.environ, "PATH": bin_folder + os.pathsep + os.environ["PATH"],
            "LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8", "REAL_PROGRAM": PROGRAM,
            "SPOILED_PAIR": " ".join(SPOILED) if spoil else "", "SPOIL": spoil, "READY": ready}


def run_example(command, env, ready, interrupt):
    """Runs the example in a session of its own; with interrupt, sends SIGINT
    to its process group once the stand-in is waiting. Returns its status
    and what it wrote, standard output and error together."""
    example = subprocess.Popen(command, env=env, start_new_session=True,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if interrupt:
        # Waits for the stand-in to say it is writing; the bound only keeps
        # a broken example from hanging the test.
        deadline = time.monotonic() + 120
        while not os.path.exists(ready) and example.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        if example.poll() is None:
            os.killpg(example.pid, signal.SIGINT)
    try:
        errors, _ = example.communicate(timeout=300)
    finally:
        if example.poll() is None:
            os.killpg(example.pid, signal.SIGKILL)
    return example.returncode, errors.decode(errors="replace")


def check_makefile_follows_the_program(work, bin_folder, program):
    """The Makefile leaves a set alone while the program is older than its
    cases, and makes every case again once it is newer."""
    folder = os.path.join(work, "Makefile-whole-bin")
    command = EXAMPLES_TABLE[2][1](folder)
    times = lambda: [os.stat(os.path.join(folder, file_name(i))).st_mtime_ns for i in range(len(PAIRS))]
    before = times()
    run_example(command, environment(bin_folder), "", False)
    check(times() == before, "Makefile: made cases again for the same program")
    newer = time.time() + 60
    os.utime(program, (newer, newer))
    status, errors = run_example(command, environment(bin_folder), "", False)
    check(status == 0 and all(t != b for t, b in zip(times(), before)),
          f"Makefile: status {status}, and not every case made again for a newer program: {errors}")


def check_verify_names_each_changed_file(work, real_folder):
    """The verify example names each file of the set that differs from what
    its pair makes (a byte changed, a byte more, a line less, no file), and
    only those, ending with status 1."""
    folder = os.path.join(work, "make_set.sh-whole-real")
    changes = {
        file_name(0): lambda data: data[:-1] + b"x",
        file_name(7): lambda data: data + b"\r\n",
        file_name(len(PAIRS) - 1): lambda data: data[:data.index(b"\n") + 1],
        file_name(12): None,
    }
    for changed, change in changes.items():
        path = os.path.join(folder, changed)
        if change is None:
            os.remove(path)
            continue
        with open(path, "rb") as case:
            data = case.read()
        with open(path, "wb") as case:
            case.write(change(data))
    status, report = run_example(VERIFY(folder), environment(real_folder), "", False)
    named = {line.split(":")[0] for line in report.splitlines()}
    check(status == 1, f"verify_set.sh: status {status} for a changed set")
    check(named == {os.path.join(folder, changed) for changed in changes},
          f"verify_set.sh: named {sorted(named)} for a set with {sorted(changes)} changed")


def main():
    expected = [expected_bytes(count, chance) for count, chance in PAIRS]
    with tempfile.TemporaryDirectory() as work:
        bin_folder = os.path.join(work, "bin")
        os.mkdir(bin_folder)
        stand_in = os.path.join(bin_folder, "subseqgen")
        with open(stand_in, "w") as script:
            script.write(STAND_IN)
        os.chmod(stand_in, 0o755)
        real_folder = os.path.join(work, "real")
        os.mkdir(real_folder)
        os.symlink(PROGRAM, os.path.join(real_folder, "subseqgen"))

        with open(os.path.join(EXAMPLES, "make_set.sh")) as example_file:
            check(example_file.read() in open(os.path.join(SOURCES, "README.md")).read(),
                  "make_set.sh: the README does not show it as the file holds it")

        for name, command in EXAMPLES_TABLE:

            # The whole set, with the real program and with the stand-in
            # spoiling no pair.
            for bin_used in (real_folder, bin_folder):
                folder = os.path.join(work, f"{name}-whole-{os.path.basename(bin_used)}")
                status, errors = run_example(command(folder), environment(bin_used), "", False)
                if check(status == 0, f"{name}: status {status} for a whole set: {errors}"):
                    made = sorted(os.listdir(folder))
                    check(made == sorted(file_name(i) for i in range(len(PAIRS))),
                          f"{name}: made {made}")
                    for i in range(len(PAIRS)):
                        with open(os.path.join(folder, file_name(i)), "rb") as case:
                            check(case.read() == expected[i],
                                  f"{name}: {file_name(i)} is not subseqgen {' '.join(PAIRS[i])}")
                    status, report = run_example(VERIFY(folder), environment(real_folder), "", False)
                    check(status == 0, f"verify_set.sh: status {status} for the set of {name}: {report}")
                # The stand-in says why it refused.
                if bin_used == bin_folder:
                    check("not a file" not in errors, f"{name}: the program's output is no file")

            for spoil, ending in (("status", "a failure"), ("signal", "a death by SIGKILL"),
                                  ("interrupt", "control-C")):
                folder = os.path.join(work, f"{name}-{spoil}")
                ready = os.path.join(work, f"{name}-{spoil}.ready")
                status, errors = run_example(command(folder), environment(bin_folder, spoil, ready),
                                             ready, spoil == "interrupt")
                what = f"{name}, {ending} in case {file_name(SPOILED_INDEX)}"
                if spoil == "interrupt" and name != "Makefile":
                    check(status == -signal.SIGINT, f"{what}: status {status}, not death by SIGINT")
                    check("Traceback" not in errors, f"{what}: a traceback: {errors}")
                elif spoil == "interrupt":
                    # make ends by SIGINT or, when it reaped a case that the
                    # control-C ended first, with its own failure status.
                    check(status != 0, f"{what}: status 0")
                else:
                    check(status > 0, f"{what}: status {status}")
                made = set(os.listdir(folder)) if os.path.isdir(folder) else set()
                check(file_name(SPOILED_INDEX) not in made, f"{what}: its partial file is left")
                check(file_name(len(PAIRS) - 1) not in made, f"{what}: the set went on to its end")
                if name != "Makefile":  # one case at a time: all before it are there
                    check(all(file_name(i) in made for i in range(SPOILED_INDEX)),
                          f"{what}: a case before it is missing")

        check_makefile_follows_the_program(work, bin_folder, stand_in)
        check_verify_names_each_changed_file(work, real_folder)

    for failure in failures:
        print(failure)
    if not failures:
        print("every example makes its set, stops at a failure and removes its partial file")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
