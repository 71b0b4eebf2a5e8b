"""vozavav-check --fix under failing system calls, signals and kills.

--fix replaces the definition file as the converter replaces its table. For
every occurrence of every system call that a clean --fix makes: fail it once
and from there on, and end the run there with SIGTERM and with SIGKILL. After
each run the file holds its old bytes or the whole fixed ones; a run that
failed says why on standard error, with exit status 2; a run that succeeded
printed what a plain check of the fixed file prints; and nothing is left beside
the file, but for the temporary file a SIGKILL may leave, which a later --fix
is not disturbed by.
"""

import os
import shutil
import subprocess
import tempfile

from .runner import RUN_TIMEOUT, TEMPORARY_NAME, extras_in, in_parallel, strace, trace_calls
from .syscall_sweeps import faults_for, injection_points, require_strace

# A trailing blank, a '+' before the number and a tab before the name: each
# line but the first is fixed.
DEFINITIONS = b"0 Length\r\n1 metre \r\n+1000 km\r\n0.01\tcm\r\n"
NAME = "units.txt"


class FixRun:
    def __init__(self, status, out, err, contents, extras):
        self.status = status      # exit status, or minus the signal that ended it
        self.out = out
        self.err = err
        self.contents = contents  # the definition file's bytes after the run
        self.extras = extras      # names in the directory besides it

    def describe(self):
        return (f"status {self.status}, stdout {self.out[-120:]!r}, stderr {self.err[-200:]!r}, "
                f"extras {self.extras!r}")


def run_fix(checks, checker, scratch, prefix=()):
    """Runs `checker --fix units.txt` in a fresh directory holding
    DEFINITIONS, with `prefix` (strace) before it."""
    directory = tempfile.mkdtemp(dir=scratch)
    path = os.path.join(directory, NAME)
    with open(path, "wb") as definitions:
        definitions.write(DEFINITIONS)
    finished = subprocess.run(list(prefix) + [checker, "--fix", NAME], cwd=directory,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_TIMEOUT)
    checks.runs += 1
    with open(path, "rb") as definitions:
        contents = definitions.read()
    run = FixRun(finished.returncode, finished.stdout, finished.stderr, contents,
                 extras_in(directory))
    return run, directory


def check_fix_outcome(checks, run, case, reference, killed=False, silenced=False):
    """The promise after one run of --fix: see the module's description.
    With `silenced`, writes to standard error failed, so status 2 may come
    without a reason."""
    details = run.describe()
    checks.expect(run.contents in (DEFINITIONS, reference.contents), case,
                  "the file is neither old nor fixed: " + details)
    if killed:
        checks.expect(all(TEMPORARY_NAME.match(name) for name in run.extras), case,
                      "a kill left something other than a temporary file: " + details)
        return
    checks.expect(run.extras == [], case, "files left behind: " + details)
    if run.status == 0:
        checks.expect(run.contents == reference.contents and run.out == reference.out
                      and run.err == b"", case, "status 0 without the fix and its check: "
                      + details)
    elif run.status == 2:
        checks.expect((silenced and run.err == b"")
                      or (run.err.startswith(b"vozavav-check: ") and run.err.endswith(b"\n")),
                      case, "status 2 without a reason: " + details)
    else:
        checks.expect(run.status == -15, case, "neither 0, 2 nor SIGTERM: " + details)


def run_fix_sweeps(checks, binary, scratch):
    require_strace()
    checker = os.path.join(os.path.dirname(binary), "vozavav-check")
    reference, directory = run_fix(checks, checker, scratch)
    shutil.rmtree(directory)
    if not checks.expect(reference.status == 0 and reference.contents != DEFINITIONS
                         and reference.err == b"", "clean --fix", reference.describe()):
        return
    log_path = os.path.join(scratch, "fix.log")
    clean, directory = run_fix(checks, checker, scratch, strace(log_path))
    shutil.rmtree(directory)
    check_fix_outcome(checks, clean, "traced --fix", reference)
    points = injection_points(trace_calls(log_path))
    # Linux's brk never fails: it answers with the old break, which no
    # injected error code can stand for (the C library would take it for a
    # new break). Memory running out is mmap's to tell, and is not swept.
    points.pop("brk", None)

    cases = []
    for name in sorted(points):
        for number, _ in points[name]:
            cases += [(name, number, error, when) for error, when in faults_for(name)]
            cases += [(name, number, signal, None) for signal in ("TERM", "KILL")]
    counted = in_parallel(checks, lambda own, case: fix_case(own, checker, scratch, reference,
                                                             *case), cases)
    injections = sum(1 for _, _, _, when in cases if when is not None)
    kills = sum(counted)
    print(f"--fix: {sum(len(numbers) for numbers in points.values())} system calls; "
          f"{injections} injected failures, {kills} kills in {checks.runs} runs", flush=True)


def fix_case(checks, checker, scratch, reference, name, number, fault, when):
    """One run of --fix with the call `name` failed with the error `fault`
    at its occurrence `number`, once or from there on as `when` says, or,
    when `when` is None, ended there by the signal `fault`; checks the run.
    Returns whether SIGKILL ended it."""
    if when is not None:
        until = f"{number}{'+' if when == 'from' else ''}"
        case = f"--fix {name}:error={fault}:when={until}"
        run, directory = run_fix(checks, checker, scratch, strace(
            "/dev/null", "-e", f"trace={name}", "-e", f"inject={name}:error={fault}:when={until}"))
        # A failed write to standard error leaves the reason untold.
        check_fix_outcome(checks, run, case, reference, silenced=name == "write")
        if fault == "EINTR":
            checks.expect(run.status == 0, case,
                          "an interrupted call was not resumed: " + run.describe())
        shutil.rmtree(directory)
        return False
    case = f"--fix {name}:signal={fault}:when={number}"
    run, directory = run_fix(checks, checker, scratch, strace(
        "/dev/null", "-e", f"trace={name}", "-e", f"inject={name}:signal={fault}:when={number}"))
    check_fix_outcome(checks, run, case, reference, killed=fault == "KILL")
    killed = fault == "KILL" and run.status == -9
    if killed:
        # A leftover temporary file does not get in the next --fix's way.
        after = subprocess.run([checker, "--fix", NAME], cwd=directory,
                               capture_output=True, timeout=RUN_TIMEOUT)
        with open(os.path.join(directory, NAME), "rb") as definitions:
            fixed = definitions.read()
        checks.expect(after.returncode == 0 and fixed == reference.contents, case,
                      f"--fix after a kill: status {after.returncode}, {after.stderr!r}")
    shutil.rmtree(directory)
    return killed
