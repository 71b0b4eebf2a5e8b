"""The converter in awkward surroundings: broken standard streams, file size
and descriptor limits, permissions, leftover temporary files, and full or read-only file systems."""

import os
import random
import string
import subprocess
import sys

from .runner import (CONSOLE_FAILED, OLD_TABLE, OUTPUT_NOT_CREATED,
                     SCENARIOS, WRITE_FAILED, Unavailable, check_outcome, expect_failure, lines,
                     make_directory, reference_run, require, run_converter, strace, trace_calls)


def expect_console_failure(checks, run, case, reference):
    check_outcome(checks, run, case, reference)
    checks.expect(run.status == 1 and run.table == reference.table, case,
                  "a failing console must still give the new table and exit 1: "
                  + run.describe())


def check_standard_output(checks, binary, scratch):
    cases = [
        # A pipe nobody reads: written after the table (small) or in the middle (large).
        ("broken pipe, SIGPIPE default", "small", "broken", "default"),
        ("broken pipe, SIGPIPE default", "large", "broken", "default"),
        ("broken pipe, SIGPIPE ignored", "small", "broken", "ignored"),
        ("broken pipe, SIGPIPE ignored", "large", "broken", "ignored"),
        # With 0 and 1 closed, a file opened there would take the transcript.
        ("stdin and stdout closed", "small", "closed-in-out", "default"),
        ("stdin and stdout closed", "large", "closed-in-out", "default"),
    ]
    for why, scenario, stdout, sigpipe in cases:
        reference = reference_run(checks, binary, scratch, SCENARIOS[scenario])
        case = f"{why}, {scenario} input"
        run = run_converter(checks, binary, make_directory(scratch, SCENARIOS[scenario]),
                            stdout=stdout, sigpipe=sigpipe)
        expect_console_failure(checks, run, case, reference)
        checks.expect(run.err == CONSOLE_FAILED + b"\r\n", case, "wrong stderr: " + run.describe())

    # Nowhere left to say anything: the exit status alone tells.
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    run = run_converter(checks, binary, make_directory(scratch, SCENARIOS["small"]),
                        stdout="closed-out-err")
    checks.expect(run.status == 1 and run.table == reference.table and run.extras == [],
                  "stdout and stderr closed", "wrong outcome: " + run.describe())


def console_writes(checks, binary, scratch, stdout):
    """The writes a clean run of the small input makes to standard output."""
    log_path = os.path.join(scratch, "console.log")
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    run = run_converter(checks, binary, make_directory(scratch, SCENARIOS["small"]),
                        strace(log_path, "-e", "trace=write"), stdout)
    check_outcome(checks, run, "console on a " + stdout, reference)
    return reference, [arguments for name, arguments, _ in trace_calls(log_path)
                       if name == "write" and arguments.startswith("1,")]


def check_console_buffering(checks, binary, scratch):
    """On a terminal each line is seen as soon as it is written; elsewhere
    the transcript goes out in one write."""
    reference, writes = console_writes(checks, binary, scratch, "terminal")
    transcript = lines(reference.out)
    checks.expect(len(writes) == len(transcript), "console on a terminal",
                  f"{len(writes)} writes for {len(transcript)} lines")
    _, writes = console_writes(checks, binary, scratch, "pipe")
    checks.expect(len(writes) == 1, "console on a pipe", f"{len(writes)} writes, not one")


def check_short_writes(checks, binary, scratch):
    """Real partial writes: a file size limit below the table's size, with
    SIGXFSZ ignored by the caller or at its default."""
    reference = reference_run(checks, binary, scratch, SCENARIOS["large"])
    size = len(reference.table)
    too_large = b"vozavav: vara.uni: File too large"
    for limit in (0, 1, 25, 26, 4096, size - 1, size):
        for xfsz in ("ignored", "default"):
            case = f"file size limit {limit} of {size}, SIGXFSZ {xfsz}"
            directory = make_directory(scratch, SCENARIOS["large"])
            # Standard output is a pipe, so only the table meets the limit.
            prefix = ["prlimit", f"--fsize={limit}:{limit}"]
            if xfsz == "ignored":
                prefix = ["sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh"] + prefix
            run = run_converter(checks, binary, directory, prefix)
            if limit < size:
                expect_failure(checks, run, case, reference, WRITE_FAILED, too_large)
            else:
                check_outcome(checks, run, case, reference)
                checks.expect(run.status == 0, case,
                              "a table that fits was not written: " + run.describe())

    # The reason names the file the link leads to.
    directory = make_directory(scratch, SCENARIOS["large"], table=None)
    os.mkdir(os.path.join(directory, "tables"))
    with open(os.path.join(directory, "tables", "real.uni"), "wb") as old:
        old.write(OLD_TABLE)
    os.symlink("tables/real.uni", os.path.join(directory, "vara.uni"))
    run = run_converter(checks, binary, directory, ["prlimit", "--fsize=0:0"])
    checks.expect(run.status == 1 and lines(run.out)[-1:] == [WRITE_FAILED]
                  and run.err == b"vozavav: tables/real.uni: File too large\r\n"
                  and os.listdir(os.path.join(directory, "tables")) == ["real.uni"],
                  "file size limit through a link", "wrong outcome: " + run.describe())


def check_descriptor_limits(checks, binary, scratch):
    """Few descriptors and standard streams closed: files opened on 0 to 2
    must move above them, and a temporary file that cannot be moved must not
    stay behind."""
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    for stdout in ("closed", "closed-in-out"):
        for limit in range(3, 7):
            case = f"descriptor limit {limit}, {stdout}"
            directory = make_directory(scratch, SCENARIOS["small"])
            run = run_converter(checks, binary, directory,
                                ["prlimit", f"--nofile={limit}:{limit}"], stdout=stdout)
            check_outcome(checks, run, case, reference)


def snapshot(directory):
    """Every entry under `directory`: its type and its bytes or link target."""
    entries = {}
    for root, folders, files in os.walk(directory):
        for name in folders + files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, directory)
            if os.path.islink(path):
                entries[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[relative] = ("directory", None)
            elif os.path.isfile(path):
                with open(path, "rb") as contents:
                    entries[relative] = ("file", contents.read())
            else:
                entries[relative] = ("other", None)
    return entries


def check_permissions(checks, binary, scratch):
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    previous = os.umask(0o027)
    try:
        directory = make_directory(scratch, SCENARIOS["small"])
        os.chmod(os.path.join(directory, "vara.uni"), 0o604)
        kept = run_converter(checks, binary, directory)
        kept_mode = os.stat(os.path.join(directory, "vara.uni")).st_mode & 0o7777
        directory = make_directory(scratch, SCENARIOS["small"], table=None)
        made = run_converter(checks, binary, directory)
        made_mode = os.stat(os.path.join(directory, "vara.uni")).st_mode & 0o7777
    finally:
        os.umask(previous)
    checks.expect(kept.status == 0 and kept_mode == 0o604, "permissions of an existing table",
                  f"mode {kept_mode:o}: {kept.describe()}")
    checks.expect(made.status == 0 and made.table == reference.table and made_mode == 0o640,
                  "permissions of a new table",
                  f"mode {made_mode:o}, want 0666 less umask 027: {made.describe()}")


def run_environment(checks, binary, scratch):
    require("prlimit", "sh")
    check_short_writes(checks, binary, scratch)
    check_descriptor_limits(checks, binary, scratch)
    check_permissions(checks, binary, scratch)
    check_planted_temporary_files(checks, binary, scratch)
    print(f"ran {checks.runs} converter runs")


def run_console(checks, binary, scratch):
    require("strace", "sh")
    check_standard_output(checks, binary, scratch)
    check_console_buffering(checks, binary, scratch)
    print(f"ran {checks.runs} converter runs")


# --- Namespaces: file systems of our own ----------------------------------------

def require_namespace(option, what):
    require("unshare")
    probe = subprocess.run(["unshare", option, "true"], stderr=subprocess.PIPE)
    if probe.returncode != 0:
        reason = probe.stderr.decode(errors="replace").strip()
        raise Unavailable(f"no {what} here (unshare {option}): {reason}")


def planted_temporary_names(count):
    """`count` names of the temporary file's pattern, always the same ones."""
    alphabet = string.ascii_letters + string.digits
    chooser = random.Random(count)
    return [f"vozavav-{''.join(chooser.choices(alphabet, k=6))}.tmp" for _ in range(count)]


def check_planted_temporary_files(checks, binary, scratch):
    """Files and links under the temporary file's name pattern beside the
    table, as killed runs leave them or as somebody puts them there: the run
    neither stops for them nor removes, writes or follows any of them."""
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    planted = planted_temporary_names(100)

    def leftover(d):
        with open(os.path.join(d, planted[0]), "wb") as stale:
            stale.write(b"stale")

    def many_names(d):
        # Half of them links: one followed would write to the victim.
        with open(os.path.join(d, "victim"), "wb") as victim:
            victim.write(b"victim")
        for n, name in enumerate(planted):
            if n % 2:
                os.symlink("victim", os.path.join(d, name))
            else:
                open(os.path.join(d, name), "wb").close()

    for why, set_up in (("a leftover temporary file", leftover),
                        ("a hundred temporary names taken", many_names)):
        directory = make_directory(scratch, SCENARIOS["small"])
        set_up(directory)
        before = snapshot(directory)
        run = run_converter(checks, binary, directory)
        after = snapshot(directory)
        before["vara.uni"] = ("file", reference.table)
        checks.expect(run.status == 0 and run.out == reference.out and run.err == b"", why,
                      "failed: " + run.describe())
        checks.expect(after == before, why,
                      f"the directory changed: {sorted(set(after) ^ set(before))!r}")


def check_mounts_inside(checks, binary, scratch):
    """Runs in a private mount namespace: a full and a read-only file system."""
    reference = reference_run(checks, binary, scratch, SCENARIOS["large"])
    mount_point = os.path.join(scratch, "mount")

    def mount(options):
        os.mkdir(mount_point)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", mount_point], check=True)
        with open(os.path.join(mount_point, "units.txt"), "wb") as units:
            units.write(SCENARIOS["large"])
        with open(os.path.join(mount_point, "vara.uni"), "wb") as old:
            old.write(OLD_TABLE)

    def unmount():
        subprocess.run(["umount", mount_point], check=True)
        os.rmdir(mount_point)

    def fill(spare):
        """Fills the file system, then frees `spare` bytes."""
        filler = os.path.join(mount_point, "filler")
        with open(filler, "wb", buffering=0) as out:
            try:
                while True:
                    out.write(b"\0" * 4096)
            except OSError:
                pass  # full, as intended
        os.truncate(filler, max(0, os.path.getsize(filler) - spare))

    def read_only():
        subprocess.run(["mount", "-o", "remount,ro", mount_point], check=True)

    full = b"No space left on device"
    cases = [
        ("read-only file system", "size=1m", read_only,
         OUTPUT_NOT_CREATED, b"vozavav: vara.uni: Read-only file system"),
        ("full file system", "size=1m", lambda: fill(0),
         WRITE_FAILED, b"vozavav: vara.uni: " + full),
        ("file system with 4 KiB to spare", "size=1m", lambda: fill(4096),
         WRITE_FAILED, b"vozavav: vara.uni: " + full),
        ("no inode left for the temporary file", "size=1m,nr_inodes=3", lambda: None,
         OUTPUT_NOT_CREATED, b"vozavav: cannot create a temporary file in .: " + full),
    ]
    for why, options, set_up, message, reason in cases:
        mount(options)
        try:
            set_up()
            run = run_converter(checks, binary, mount_point)
            run.extras = [name for name in run.extras if name != "filler"]
            expect_failure(checks, run, why, reference, message, reason)
        finally:
            unmount()
    print(f"ran {checks.runs} converter runs in a private mount namespace")


def check_mounts(checks, binary, scratch):
    require_namespace("--mount", "private mount namespace")
    tests = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    inside = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                             "-B", "-m", "fault_injection", binary, "mounts-inside"],
                            cwd=tests, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sys.stdout.write(inside.stdout.decode(errors="replace"))
    checks.expect(inside.returncode == 0, "file systems", "failed in the private mount namespace")


def run_namespaces(checks, binary, scratch):
    check_mounts(checks, binary, scratch)
    print(f"ran {checks.runs} converter runs")
