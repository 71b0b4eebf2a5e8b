"""Fault injection for the converter.

Runs the built vozavav in fresh scratch directories holding a units.txt and an
older vara.uni, under failing system calls, kills, signals, short writes,
and broken standard output, and checks after
every run that the table is the old one or the complete new one, and that a
failed run said why (see runner.py).

Usage: python3 -m fault_injection VOZAVAV AREA   (from the tests directory)
  syscalls     every occurrence of every system call the run makes, failed
               once, failed from there on, and killed there; the order of
               the calls that replace the table; the temporary file's mode
  signals      a signal the caller ignores, arriving at every call that sets
               up or blocks the signals
  console      broken standard streams; one write per line on a terminal,
               one in all on a pipe
  environment  file size and descriptor limits, permissions, files and links
               of the temporary file's name pattern beside the table
  namespaces   full and read-only file systems (a private mount namespace)
  users        links planted by another user, also on the way to the table;
               another user's table in a sticky directory; the owner and
               group a replaced table keeps, and its access control list,
               also where a sandbox refuses the calls that keep them
               (refuse_calls, built beside the converter); unreadable
               directories (as root, with two users made for the purpose)
  fix          vozavav-check --fix, which replaces the definition file the
               same way, under every failed call, SIGTERM and SIGKILL

Exits 0 when every check passes and 1 when one fails or a part cannot run
here on Linux (no strace, no namespaces, not root), with a message naming
what is missing. Off Linux it exits 77, which CTest reports as skipped. Only the
standard library is used.
"""

import os
import platform
import shutil
import sys
import tempfile

from . import environment_cases, fix_sweeps, syscall_sweeps, user_cases
from .runner import Checks, CleanRunFailed, Unavailable

SKIPPED = 77

AREAS = {
    "syscalls": syscall_sweeps.run_syscalls,
    "signals": syscall_sweeps.run_ignored_signals,
    "console": environment_cases.run_console,
    "environment": environment_cases.run_environment,
    "namespaces": environment_cases.run_namespaces,
    "users": user_cases.run_users,
    "fix": fix_sweeps.run_fix_sweeps,
    # Run by "namespaces" inside a private mount namespace.
    "mounts-inside": environment_cases.check_mounts_inside,
}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in AREAS:
        print(__doc__)
        return 2
    binary, area = os.path.abspath(sys.argv[1]), sys.argv[2]
    if platform.system() != "Linux":
        print(f"SKIPPED: fault injection needs Linux; this is {platform.system()}")
        return SKIPPED
    os.umask(0o022)
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix="vozavav-faults-")
    try:
        AREAS[area](checks, binary, scratch)
    except Unavailable as missing:
        print(f"FAIL: the {area} checks cannot run: {missing}")
        return 1
    except CleanRunFailed as run:
        print(f"FAIL: a clean run does not succeed: {run}")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if checks.failures:
        print(f"{checks.failures} checks failed")
        return 1
    return 0


sys.exit(main())
