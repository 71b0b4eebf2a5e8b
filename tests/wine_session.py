#!/usr/bin/env python3
"""Runs the Windows programs under Wine without waiting on Wine's own processes.

The first program that Wine starts in a prefix also starts the wineserver and
the prefix's services (services.exe, explorer.exe and others). They inherit
that program's standard output and error and keep them open long after it has
ended, so whoever reads them to the end waits for the services, not for the
program. Hence:

  start --mark FILE -- EMULATOR...
      starts a wineserver for the emulator's prefix that outlives its
      programs (for SERVER_IDLE_SECONDS without one) and brings the prefix
      up (wineboot), with their output in files: the services then belong
      to this session and hold nothing of any test. FILE is made when this
      started the server.
  stop --mark FILE -- EMULATOR...
      if FILE is there, stops that wineserver and everything it runs
  run -- COMMAND...
      runs COMMAND with its output in files, waits for the program itself
      to end, then copies the output to this script's own and exits with
      its status

EMULATOR is the command that runs a .exe: optionally `env NAME=VALUE...`,
then Wine's loader (wine or wine64). Its WINEPREFIX is the prefix, else the
environment's, else Wine's default (~/.wine). The wineserver is the one in
the loader's directory, else the one on the PATH (WINESERVER names another).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# The exit status with which a wineserver says that one already runs.
SERVER_ALREADY_RUNNING = 2
# How long the session's wineserver stays without a program: one that its
# session never stopped (an interrupted test run) ends after that.
SERVER_IDLE_SECONDS = 600
# How long a wineserver that its last program has left takes to end.
LINGERING_SERVER_SECONDS = 60
# Making a fresh prefix takes minutes on a busy machine.
BOOT_SECONDS = 900


def run_waiting(command, timeout=None, **options):
    """Runs `command` with its standard output and error in temporary files
    and waits for that process alone, whoever else may have inherited the
    files. Returns (exit status, stdout bytes, stderr bytes). On timeout the
    process is killed and subprocess.TimeoutExpired raised. Standard input is
    empty unless `options` give one."""
    options.setdefault("stdin", subprocess.DEVNULL)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, stdout=out, stderr=err, **options)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


class Wine:
    """The loader, its arguments and its environment, read from the emulator
    command, with the prefix and the wineserver they select."""

    def __init__(self, emulator):
        words = list(emulator)
        self.environment = dict(os.environ)
        if words and Path(words[0]).name == "env":
            words.pop(0)
            while words and "=" in words[0] and not words[0].startswith("-"):
                name, value = words.pop(0).split("=", 1)
                self.environment[name] = value
        if not words or words[0].startswith("-"):
            raise SystemExit(f"wine_session: no Wine loader in the emulator {emulator}")
        self.loader = words

        prefix = self.environment.get("WINEPREFIX")
        if not prefix:
            prefix = Path(self.environment.get("HOME", Path.home())) / ".wine"
        self.prefix = Path(prefix)

        server = self.environment.get("WINESERVER")
        if not server:
            beside = Path(shutil.which(words[0]) or words[0]).parent / "wineserver"
            server = str(beside) if beside.is_file() else shutil.which("wineserver")
        if not server:
            raise SystemExit(f"wine_session: no wineserver beside {words[0]} or on the PATH")
        self.server = server

    def server_command(self, *arguments, timeout=None):
        """Runs the wineserver with `arguments`: (exit status, its messages)."""
        status, out, err = run_waiting([self.server, *arguments], timeout=timeout,
                                       env=self.environment)
        return status, (out + err).decode(errors="replace").strip()


def start(wine, mark):
    """Starts a persistent wineserver and boots the prefix. Returns the exit
    status for this script."""
    if mark.exists():
        # One that an earlier session started and never stopped: ours to end.
        status = stop(wine, mark)
        if status != 0:
            return status
    # The server has to run in the prefix: a fresh one is an empty folder,
    # which Wine's first program fills.
    wine.prefix.mkdir(parents=True, exist_ok=True)
    try:
        # A server left by programs that have just ended (listing the tests,
        # say) ends on its own within seconds.
        wine.server_command("-w", timeout=LINGERING_SERVER_SECONDS)
    except subprocess.TimeoutExpired:
        # Still running: a session of someone else's in this prefix, which
        # the tests share and -p below reports.
        print(f"A wineserver for {wine.prefix} still runs after {LINGERING_SERVER_SECONDS} s")
    status, messages = wine.server_command(f"-p{SERVER_IDLE_SECONDS}")
    if status == 0:
        mark.touch()
        print(f"Started a persistent wineserver for {wine.prefix}")
    elif status == SERVER_ALREADY_RUNNING:
        print(f"A wineserver already runs for {wine.prefix}: the tests use it, and stop leaves it")
    else:
        print(f"wineserver -p{SERVER_IDLE_SECONDS} failed with status {status}: {messages}",
              file=sys.stderr)
        return 1

    status, out, err = run_waiting([*wine.loader, "wineboot"], timeout=BOOT_SECONDS,
                                   env=wine.environment)
    if status != 0:
        sys.stdout.buffer.write(out)
        sys.stderr.buffer.write(err)
        print(f"wineboot failed with status {status}", file=sys.stderr)
        return 1
    print(f"Booted the prefix {wine.prefix}")
    return 0


def stop(wine, mark):
    """Ends the wineserver that start started, and every program it runs.
    Returns the exit status for this script."""
    if not mark.exists():
        print(f"No wineserver of this session runs for {wine.prefix}")
        return 0
    status, messages = wine.server_command("-k")
    # -k ends a server with status 1 when none ran: gone either way.
    if status not in (0, 1):
        print(f"wineserver -k failed with status {status}: {messages}", file=sys.stderr)
        return 1
    try:
        wine.server_command("-w", timeout=LINGERING_SERVER_SECONDS)
    except subprocess.TimeoutExpired:
        print(f"The wineserver for {wine.prefix} still runs {LINGERING_SERVER_SECONDS} s "
              "after wineserver -k", file=sys.stderr)
        return 1
    mark.unlink()
    print(f"Stopped the wineserver for {wine.prefix}")
    return 0


def run(command):
    """Runs `command` and passes on its output and exit status."""
    status, out, err = run_waiting(command)
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    sys.stderr.buffer.write(err)
    sys.stderr.flush()
    return status if status >= 0 else 128 - status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["start", "stop", "run"])
    parser.add_argument("--mark", type=Path, default=None,
                        help="for start and stop: the file that says that start "
                             "started the wineserver")
    parser.add_argument("command", nargs="+", help="the emulator, or for run the command")
    options = parser.parse_args()
    if options.action == "run":
        return run(options.command)
    if options.mark is None:
        parser.error(f"{options.action} needs --mark")
    wine = Wine(options.command)
    if options.action == "start":
        return start(wine, options.mark)
    return stop(wine, options.mark)


if __name__ == "__main__":
    sys.exit(main())
