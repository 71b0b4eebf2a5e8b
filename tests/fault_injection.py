#!/usr/bin/env python3
"""Fault injection for the converter.

Runs the built vozavav in fresh scratch directories holding a units.txt and an
older vara.uni, under failing system calls, kills, short writes, broken
standard output and paths that fail even for root, and checks after every run:
vara.uni holds the old table or the complete new one; exit status 0 comes only
with the new table and the whole transcript; exit status 1 comes with a
message; and no temporary file is left behind by a run that was not killed.

Usage: fault_injection.py VOZAVAV GROUP
  syscalls     every occurrence of every system call the run makes, failed
               once, failed from there on, and killed there (needs strace);
               then the order of the calls that replace the table
  environment  short writes, descriptor limits, standard output, awkward
               paths, full and read-only file systems, permissions, leftover
               temporary files

Exits 0 when every check passes, 1 when one fails, and 77, which CTest reports
as skipped, when the group cannot run here (not Linux, or no usable strace).
Only the standard library is used.
"""

import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SKIPPED = 77
RUN_TIMEOUT = 30  # seconds; a run that takes longer has hung

ConsoleFailed = b"Error writing to console!"
InputNotFound = b"Input file not found!"
OutputNotCreated = b"Error opening output file!"
ReadFailed = b"Error reading input file!"
WriteFailed = b"Error writing output file!"
RunMessages = {InputNotFound, OutputNotCreated, ReadFailed, WriteFailed}

# What a run leaves beside the table while it writes: "vozavav-<pid>.tmp" or
# "vozavav-<pid>-<n>.tmp".
TemporaryName = re.compile(r"^vozavav-\d+(-\d+)?\.tmp$")

OldTable = b"an older table, not a multiple of 26 bytes long\n"


def smallDefinitions():
    """A few lines of each kind: the transcript fits the console buffer."""
    return (b"Units for the test\r\n"
            b"0 Length\r\n1 Metre\r\n1000 Kilometre\n"
            b"5\r\n"  # wrong: no name
            b"0 Mass\r0.001 Gram\r\n"
            b"1,5 Pound\r\n")  # wrong: a comma


def largeDefinitions():
    """More than one read block of input, a full unit table, and enough wrong
    lines that the console buffer is flushed twice before the run ends."""
    lines = [b"0 Length"]
    for i in range(400):
        lines.append(b"1e-%d Unit %d" % (i % 300, i))
        lines.append(b"%d" % i)  # wrong: no name
        lines.append(b"7e wrong")  # wrong: an exponent without digits
        lines.append(b"; padding " + b"x" * 150)
    return b"\r\n".join(lines) + b"\r\n"


Scenarios = {"small": smallDefinitions(), "large": largeDefinitions()}


class Checks:
    """Counts checks and failures, and prints each failure with its case."""

    def __init__(self):
        self.failures = 0
        self.runs = 0

    def expect(self, condition, case, what):
        if not condition:
            self.failures += 1
            print("FAIL [%s]: %s" % (case, what), flush=True)
        return condition


checks = Checks()


class Run:
    def __init__(self, status, out, err, table, extras):
        self.status = status  # exit status, or minus the signal that ended it
        self.out = out        # the transcript, or None when stdout was not captured
        self.err = err
        self.table = table    # vara.uni's bytes, or None if it is not a readable file
        self.extras = extras  # names in the directory besides units.txt and vara.uni

    def describe(self):
        return "status %s, stdout %r, stderr %r, extras %r" % (
            self.status, None if self.out is None else self.out[-120:], self.err[-200:],
            self.extras)


def readTable(directory):
    path = os.path.join(directory, "vara.uni")
    if not os.path.isfile(path):
        return None  # opening a FIFO would wait for a writer
    try:
        with open(path, "rb") as table:
            return table.read()
    except OSError:
        return None


def extrasIn(directory):
    return sorted(set(os.listdir(directory)) - {"units.txt", "vara.uni"})


def makeDirectory(scratch, definitions, table=OldTable):
    directory = tempfile.mkdtemp(dir=scratch)
    with open(os.path.join(directory, "units.txt"), "wb") as units:
        units.write(definitions)
    if table is not None:
        with open(os.path.join(directory, "vara.uni"), "wb") as old:
            old.write(table)
    return directory


def runConverter(binary, directory, prefix=(), stdout="pipe", sigpipe="default"):
    """Runs the converter in `directory`, with `prefix` (strace, prlimit, ...)
    before it, standard input from /dev/null and standard output as `stdout`
    says: "pipe" (captured), "closed", "closed-in-out", "closed-out-err",
    "full" or "broken" (a pipe whose reading end is already closed). SIGPIPE
    is at its default in the converter unless `sigpipe` is "ignored"."""
    command = list(prefix) + [binary]
    closing = {"closed": ">&-", "closed-in-out": "<&- >&-", "closed-out-err": ">&- 2>&-"}
    if stdout in closing:
        command = ["sh", "-c", 'exec "$@" ' + closing[stdout], "sh"] + command
    brokenEnd = None
    if stdout == "pipe":
        out = subprocess.PIPE
    elif stdout == "full":
        out = open("/dev/full", "wb")
    elif stdout == "broken":
        readEnd, brokenEnd = os.pipe()
        os.close(readEnd)  # nobody will ever read
        out = brokenEnd
    else:
        out = subprocess.DEVNULL  # closed by the shell before the converter starts
    try:
        # Python ignores SIGPIPE itself; restore_signals puts it back to the
        # default in the child.
        finished = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, timeout=RUN_TIMEOUT,
                                  restore_signals=(sigpipe == "default"))
    finally:
        if brokenEnd is not None:
            os.close(brokenEnd)
        if stdout == "full":
            out.close()
    checks.runs += 1
    return Run(finished.returncode, finished.stdout if stdout == "pipe" else None,
               finished.stderr, readTable(directory), extrasIn(directory))


def lines(text):
    return text.split(b"\r\n")[:-1] if text.endswith(b"\r\n") else None


def checkOutcome(run, case, reference, allowKill=False, silenced=False):
    """Checks the promise after one run: see the module's description. With
    `allowKill`, a run ended by SIGKILL may leave its temporary file; with
    `silenced`, writes to stderr failed, so exit 1 may come without a reason
    and with either table. Returns
    the failure message, None when the run succeeded or was killed, or
    ConsoleFailed when only the console failed."""
    old, new, transcript = OldTable, reference.table, reference.out
    details = run.describe()
    if run.status == 0:
        checks.expect(run.table == new, case, "exit 0 without the new table: " + details)
        if run.out is not None:
            checks.expect(run.out == transcript, case, "exit 0 without the whole transcript: " + details)
        checks.expect(run.err == b"", case, "exit 0 with something on stderr: " + details)
        checks.expect(run.extras == [], case, "files left behind: " + details)
        return None
    if run.status == -signal.SIGKILL and allowKill:
        checks.expect(run.table in (old, new), case, "a kill left a table neither old nor new: " + details)
        checks.expect(all(TemporaryName.match(name) for name in run.extras), case,
                      "a kill left something other than a temporary file: " + details)
        return None
    if run.status == 127 and run.out == b"":
        # The dynamic loader failed before the converter started.
        checks.expect(run.table == old and run.extras == [], case,
                      "the loader failed but the table changed: " + details)
        return None
    if not checks.expect(run.status == 1, case, "exit status neither 0 nor 1: " + details):
        return None

    if silenced and not run.err.startswith(ConsoleFailed):
        checks.expect(run.table in (old, new), case, "the table is neither old nor new: " + details)
        checks.expect(run.extras == [], case, "files left behind: " + details)
        if run.out is not None:
            checks.expect(transcript.startswith(run.out), case, "stdout is not the transcript: " + details)
        return None

    errLines = lines(run.err) if run.err else []
    consoleFailed = errLines is not None and errLines[:1] == [ConsoleFailed]
    if consoleFailed:
        checks.expect(len(errLines) <= 2, case, "more than one reason on stderr: " + details)
        message = errLines[1] if len(errLines) == 2 else None
        if run.out is not None:
            checks.expect(transcript.startswith(run.out), case,
                          "stdout written to after a failed write: " + details)
    else:
        checks.expect(run.err == b"", case, "stderr without the console failure: " + details)
        outLines = lines(run.out) if run.out is not None else None
        if not checks.expect(bool(outLines), case, "exit 1 without a message: " + details):
            return None
        message = outLines[-1]
        checks.expect(transcript.startswith(run.out[:-len(message) - 2]), case,
                      "the transcript before the message is not the usual one: " + details)
    checks.expect(message is None or message in RunMessages, case, "unknown message: " + details)
    if message is None:
        checks.expect(run.table == new, case, "only the console failed, yet the table is not new: " + details)
    elif message == WriteFailed:
        # After the rename, a failed flush of the directory is reported while
        # the new table is already in place.
        checks.expect(run.table in (old, new), case, "the table is neither old nor new: " + details)
    else:
        checks.expect(run.table == old, case, "a failed run changed the table: " + details)
    checks.expect(run.extras == [], case, "files left behind: " + details)
    return message if message is not None else ConsoleFailed


def referenceRun(binary, scratch, definitions):
    """The clean run that gives the new table and the whole transcript."""
    run = runConverter(binary, makeDirectory(scratch, definitions))
    if run.status != 0 or run.table is None or len(run.table) % 26 != 0 or run.err != b"":
        print("FAIL: a clean run does not succeed: " + run.describe())
        sys.exit(1)
    return run


# --- System calls -------------------------------------------------------------

SyscallLine = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\) += (-?\w+|\?)")


def traceCalls(logPath):
    """The (name, arguments, result) of every call in an strace log."""
    calls = []
    with open(logPath, encoding="latin-1") as log:
        for line in log:
            match = SyscallLine.match(line)
            if match:
                calls.append(match.groups())
    return calls


def firstOwnCall(calls):
    """Where the converter's own calls begin: the first thing it does is set
    SIGPIPE aside; failing the loader's calls earlier only tests the loader."""
    for index, (name, arguments, _) in enumerate(calls):
        if name == "rt_sigaction" and arguments.startswith("SIGPIPE"):
            return index
    for index, (name, arguments, _) in enumerate(calls):  # in case that ever changes
        if name == "openat" and '"units.txt"' in arguments:
            return index
    return 0


NotToFail = {"execve", "exit_group", "exit"}


def injectionPoints(calls):
    """For each system call name, the occurrences the converter itself makes:
    (number as strace counts them from the start of the process, first
    argument)."""
    start = firstOwnCall(calls)
    counts = {}
    points = {}
    for index, (name, arguments, _) in enumerate(calls):
        if name in NotToFail:
            continue
        counts[name] = counts.get(name, 0) + 1
        if index >= start:
            points.setdefault(name, []).append((counts[name], arguments.split(",")[0]))
    return points


def faultsFor(name):
    faults = [("error=EIO", "once"), ("error=EIO", "from")]
    if name == "write":
        faults += [("error=ENOSPC", "once"), ("error=ENOSPC", "from")]
    if name in ("read", "write", "openat"):
        faults.append(("error=EINTR", "once"))  # retried: must change nothing
    return faults


def sweep(binary, scratch, scenario, stdout):
    definitions = Scenarios[scenario]
    reference = referenceRun(binary, scratch, definitions)
    logPath = os.path.join(scratch, "clean.log")
    directory = makeDirectory(scratch, definitions)
    clean = runConverter(binary, directory, ["strace", "-f", "-qq", "-o", logPath], stdout)
    expectedClean = checkOutcome(clean, "%s/%s clean" % (scenario, stdout), reference)
    shutil.rmtree(directory)
    points = injectionPoints(traceCalls(logPath))
    injections = kills = 0
    for name in sorted(points):
        for number, _ in points[name]:
            for fault, when in faultsFor(name):
                # The first arguments of the calls that this fault fails.
                failed = [argument for other, argument in points[name]
                          if other == number or (when == "from" and other > number)]
                if name == "close" and set(failed) & {"0", "1", "2"}:
                    # Linux releases a descriptor even when close fails, but
                    # strace skips the call and leaves it open, where console
                    # output would land in whatever it names. Not a real case.
                    continue
                until = "%d%s" % (number, "+" if when == "from" else "")
                case = "%s/%s %s:%s:when=%s" % (scenario, stdout, name, fault, until)
                directory = makeDirectory(scratch, definitions)
                run = runConverter(binary, directory, ["strace", "-f", "-qq", "-o", "/dev/null",
                                                       "-e", "trace=" + name, "-e",
                                                       "inject=%s:%s:when=%s" % (name, fault, until)],
                                   stdout)
                # Failed writes to stderr leave nowhere to say why.
                silenced = name == "write" and (when == "from" or "2" in failed)
                outcome = checkOutcome(run, case, reference, silenced=silenced)
                if fault == "error=EINTR":
                    checks.expect(outcome == expectedClean and run.status == clean.status, case,
                                  "an interrupted call was not resumed: " + run.describe())
                shutil.rmtree(directory)
                injections += 1

            case = "%s/%s %s:signal=KILL:when=%d" % (scenario, stdout, name, number)
            directory = makeDirectory(scratch, definitions)
            run = runConverter(binary, directory, ["strace", "-f", "-qq", "-o", "/dev/null",
                                                   "-e", "trace=" + name,
                                                   "-e", "inject=%s:signal=KILL:when=%d" % (name, number)],
                               stdout)
            checkOutcome(run, case, reference, allowKill=True)
            if run.status == -signal.SIGKILL:
                kills += 1
                # Whatever the kill left must not get in the next run's way.
                leftovers = run.extras
                after = runConverter(binary, directory)
                after.extras = [extra for extra in after.extras if extra not in leftovers]
                checkOutcome(after, case + ", then a normal run", reference)
                checks.expect(after.status == 0, case, "the run after a kill failed: " + after.describe())
            shutil.rmtree(directory)
    print("%s input, stdout %s: %d system calls of %d kinds; %d injected failures, %d kills"
          % (scenario, stdout, sum(len(numbers) for numbers in points.values()), len(points),
             injections, kills), flush=True)
    return injections, kills


def checkOrder(binary, scratch, viaLink):
    """Traces one run and checks that the temporary file is created
    exclusively beside the real target, written, flushed, closed and renamed
    over it, and that the directory is flushed after the rename."""
    case = "order" + (" through a symbolic link" if viaLink else "")
    directory = makeDirectory(scratch, Scenarios["small"], table=None)
    target, folder = "vara.uni", "."
    if viaLink:
        os.mkdir(os.path.join(directory, "tables"))
        with open(os.path.join(directory, "tables", "real.uni"), "wb") as old:
            old.write(OldTable)
        os.symlink("tables/real.uni", os.path.join(directory, "vara.uni"))
        target, folder = "tables/real.uni", "tables/"
    else:
        with open(os.path.join(directory, "vara.uni"), "wb") as old:
            old.write(OldTable)
    logPath = os.path.join(scratch, "order.log")
    run = runConverter(binary, directory, ["strace", "-f", "-qq", "-o", logPath])
    checks.expect(run.status == 0, case, "the traced run failed: " + run.describe())
    calls = traceCalls(logPath)

    def find(predicate, after=-1):
        for index in range(after + 1, len(calls)):
            if predicate(*calls[index]):
                return index
        return None

    prefix = "" if folder == "." else folder
    temporary = re.compile(r'^AT_FDCWD, "(%svozavav-\d+\.tmp)", (\S+)' % re.escape(prefix))
    created = find(lambda name, arguments, result: name == "openat" and temporary.match(arguments) is not None)
    if not checks.expect(created is not None, case, "no temporary file beside %s" % target):
        return
    path, flags = temporary.match(calls[created][1]).groups()
    fd = calls[created][2]
    checks.expect("O_EXCL" in flags and "O_CREAT" in flags, case, "not created exclusively: " + flags)
    ownCall = lambda wanted: (lambda name, arguments, result:
                              name == wanted and arguments.split(",")[0] == fd)
    closed = find(ownCall("close"), created)
    if not checks.expect(closed is not None, case, "the temporary file is never closed"):
        return
    writes = [index for index in range(created, closed) if ownCall("write")(*calls[index])]
    synced = find(ownCall("fsync"), created)
    renamed = find(lambda name, arguments, result:
                   name == "rename" and arguments == '"%s", "%s"' % (path, target), created)
    # The directory is opened before anything changes, and flushed after the rename.
    opened = find(lambda name, arguments, result:
                  name == "openat" and arguments.startswith('AT_FDCWD, "%s", ' % folder)
                  and "O_DIRECTORY" in arguments)
    checks.expect(writes != [], case, "nothing written to the temporary file")
    checks.expect(synced is not None and writes != [] and writes[-1] < synced < closed, case,
                  "the temporary file is not flushed between its last write and its close")
    checks.expect(renamed is not None and closed < renamed, case, "not renamed after closing")
    if checks.expect(opened is not None and renamed is not None, case,
                     "the directory %s is never opened" % folder):
        dirFd = calls[opened][2]
        dirSynced = find(lambda name, arguments, result: name == "fsync" and arguments == dirFd, renamed)
        checks.expect(dirSynced is not None, case, "the directory is not flushed after the rename")


def runSyscalls(binary, scratch):
    probe = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=getpid",
                            "-e", "inject=getpid:error=EIO", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        print("SKIPPED: strace cannot trace or inject here: %s"
              % probe.stderr.decode(errors="replace").strip())
        return SKIPPED
    injections = kills = 0
    for scenario, stdout in (("small", "pipe"), ("large", "pipe"), ("small", "closed")):
        counted = sweep(binary, scratch, scenario, stdout)
        injections += counted[0]
        kills += counted[1]
    checkOrder(binary, scratch, viaLink=False)
    checkOrder(binary, scratch, viaLink=True)
    print("covered %d injection points and %d kill points in %d runs"
          % (injections, kills, checks.runs))
    return 0


# --- The environment ----------------------------------------------------------

def expectConsoleFailure(run, case, reference):
    checkOutcome(run, case, reference)
    checks.expect(run.status == 1 and run.table == reference.table, case,
                  "a failing console must still give the new table and exit 1: " + run.describe())


def checkStandardOutput(binary, scratch):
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
        reference = referenceRun(binary, scratch, Scenarios[scenario])
        case = "%s, %s input" % (why, scenario)
        run = runConverter(binary, makeDirectory(scratch, Scenarios[scenario]), stdout=stdout,
                           sigpipe=sigpipe)
        expectConsoleFailure(run, case, reference)
        checks.expect(run.err == ConsoleFailed + b"\r\n", case, "wrong stderr: " + run.describe())

    # Nowhere left to say anything: the exit status alone tells.
    reference = referenceRun(binary, scratch, Scenarios["small"])
    run = runConverter(binary, makeDirectory(scratch, Scenarios["small"]), stdout="closed-out-err")
    checks.expect(run.status == 1 and run.table == reference.table and run.extras == [],
                  "stdout and stderr closed", "wrong outcome: " + run.describe())


def checkShortWrites(binary, scratch):
    """Real partial writes: a file size limit below the table's size."""
    reference = referenceRun(binary, scratch, Scenarios["large"])
    size = len(reference.table)
    for limit in (0, 1, 25, 26, 4096, size - 1, size):
        case = "file size limit %d of %d" % (limit, size)
        directory = makeDirectory(scratch, Scenarios["large"])
        # Standard output is a pipe, so only the table meets the limit.
        run = runConverter(binary, directory, ["sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh",
                                               "prlimit", "--fsize=%d:%d" % (limit, limit)])
        outcome = checkOutcome(run, case, reference)
        if limit < size:
            checks.expect(outcome == WriteFailed, case, "expected a write failure: " + run.describe())
        else:
            checks.expect(run.status == 0, case, "a table that fits was not written: " + run.describe())

    # With SIGXFSZ at its default the limit kills: that is a kill like any other.
    directory = makeDirectory(scratch, Scenarios["large"])
    run = runConverter(binary, directory, ["prlimit", "--fsize=100:100"])
    case = "file size limit with SIGXFSZ at its default"
    checks.expect(run.status == -signal.SIGXFSZ, case, "not ended by SIGXFSZ: " + run.describe())
    checks.expect(run.table == OldTable, case, "the table changed: " + run.describe())
    after = runConverter(binary, directory)
    checks.expect(after.status == 0 and after.table == reference.table, case,
                  "the next run failed: " + after.describe())


def checkDescriptorLimits(binary, scratch):
    """Few descriptors and standard streams closed: files opened on 0 to 2
    must move above them, and a temporary file that cannot be moved must not
    stay behind."""
    reference = referenceRun(binary, scratch, Scenarios["small"])
    for stdout in ("closed", "closed-in-out"):
        for limit in range(3, 7):
            case = "descriptor limit %d, %s" % (limit, stdout)
            directory = makeDirectory(scratch, Scenarios["small"])
            run = runConverter(binary, directory, ["prlimit", "--nofile=%d:%d" % (limit, limit)],
                               stdout=stdout)
            checkOutcome(run, case, reference)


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


def checkPaths(binary, scratch):
    """Paths that fail even for root, and links that are followed."""
    reference = referenceRun(binary, scratch, Scenarios["small"])

    def linkUnits(directory, target):
        os.remove(os.path.join(directory, "units.txt"))
        os.symlink(target, os.path.join(directory, "units.txt"))

    def linkTable(directory, target):
        os.remove(os.path.join(directory, "vara.uni"))
        os.symlink(target, os.path.join(directory, "vara.uni"))

    def fifoTable(directory):
        os.remove(os.path.join(directory, "vara.uni"))
        os.mkfifo(os.path.join(directory, "vara.uni"))

    def linkTableToFolder(directory, file=None):
        os.mkdir(os.path.join(directory, "tables"))
        if file is not None:
            open(os.path.join(directory, "tables", file), "wb").close()
        linkTable(directory, "tables" if file is None else "tables/" + file)

    cases = [
        # (why, how to set the directory up, the message, the file that gets the new table)
        ("units.txt is a dangling link", lambda d: linkUnits(d, "gone.txt"), InputNotFound, None),
        ("units.txt is a link to itself", lambda d: linkUnits(d, "units.txt"), InputNotFound, None),
        ("vara.uni is a link to itself", lambda d: linkTable(d, "vara.uni"), OutputNotCreated, None),
        ("vara.uni is a FIFO: never opened", fifoTable, OutputNotCreated, None),
        ("vara.uni links into a missing directory", lambda d: linkTable(d, "gone/made.uni"),
         OutputNotCreated, None),
        ("vara.uni links to a directory", linkTableToFolder, OutputNotCreated, None),
        # A dangling link names the file to create; the link stays.
        ("vara.uni is a dangling link", lambda d: linkTable(d, "made.uni"), None, "made.uni"),
        ("vara.uni links into another directory", lambda d: linkTableToFolder(d, "real.uni"),
         None, "tables/real.uni"),
    ]
    for why, setUp, message, made in cases:
        directory = makeDirectory(scratch, Scenarios["small"])
        setUp(directory)
        before = snapshot(directory)
        run = runConverter(binary, directory)
        after = snapshot(directory)
        if made is None:
            checks.expect(run.status == 1 and lines(run.out)[-1:] == [message], why,
                          "expected %r: %s" % (message, run.describe()))
            checks.expect(after == before, why, "the directory changed: %r" % sorted(after))
        else:
            checks.expect(run.status == 0 and run.out == reference.out, why, "failed: " + run.describe())
            before[made] = ("file", reference.table)
            checks.expect(after == before, why, "not just %s replaced: %r" % (made, sorted(after)))


def checkPermissions(binary, scratch):
    reference = referenceRun(binary, scratch, Scenarios["small"])
    previous = os.umask(0o027)
    try:
        directory = makeDirectory(scratch, Scenarios["small"])
        os.chmod(os.path.join(directory, "vara.uni"), 0o604)
        kept = runConverter(binary, directory)
        keptMode = os.stat(os.path.join(directory, "vara.uni")).st_mode & 0o7777
        directory = makeDirectory(scratch, Scenarios["small"], table=None)
        made = runConverter(binary, directory)
        madeMode = os.stat(os.path.join(directory, "vara.uni")).st_mode & 0o7777
    finally:
        os.umask(previous)
    checks.expect(kept.status == 0 and keptMode == 0o604, "permissions of an existing table",
                  "mode %o: %s" % (keptMode, kept.describe()))
    checks.expect(made.status == 0 and made.table == reference.table and madeMode == 0o640,
                  "permissions of a new table", "mode %o, want 0666 less umask 027: %s"
                  % (madeMode, made.describe()))


def checkLeftovers(binary, scratch):
    """A killed run's temporary file, under the process id the next run gets:
    in a new PID namespace the converter is process 1."""
    probe = subprocess.run(["unshare", "--pid", "--fork", "true"], stderr=subprocess.PIPE)
    if probe.returncode != 0:
        print("skipped leftover temporary files: no PID namespace here: %s"
              % probe.stderr.decode(errors="replace").strip())
        return
    reference = referenceRun(binary, scratch, Scenarios["small"])
    prefix = ["unshare", "--pid", "--fork"]

    def stale(d):
        with open(os.path.join(d, "vozavav-1.tmp"), "wb") as leftover:
            leftover.write(b"stale")

    def planted(d):
        # Opened with O_EXCL and O_NOFOLLOW, a link is never written through.
        with open(os.path.join(d, "victim"), "wb") as victim:
            victim.write(b"victim")
        os.symlink("victim", os.path.join(d, "vozavav-1.tmp"))

    def everyName(d):
        for n in range(100):
            with open(os.path.join(d, "vozavav-1%s.tmp" % ("" if n == 0 else "-%d" % n)), "wb"):
                pass

    for why, setUp, succeeds in (("a stale temporary file", stale, True),
                                 ("a link where the temporary file goes", planted, True),
                                 ("every temporary name taken", everyName, False)):
        directory = makeDirectory(scratch, Scenarios["small"])
        setUp(directory)
        before = snapshot(directory)
        run = runConverter(binary, directory, prefix)
        after = snapshot(directory)
        if succeeds:
            before["vara.uni"] = ("file", reference.table)
            checks.expect(run.status == 0 and run.out == reference.out, why, "failed: " + run.describe())
        else:
            checks.expect(run.status == 1 and lines(run.out)[-1:] == [OutputNotCreated], why,
                          "expected %r: %s" % (OutputNotCreated, run.describe()))
        checks.expect(after == before, why, "the directory changed: %r" % sorted(set(after) ^ set(before)))


def checkMountsInside(binary, scratch):
    """Runs in a private mount namespace: a full and a read-only file system."""
    reference = referenceRun(binary, scratch, Scenarios["large"])
    mountPoint = os.path.join(scratch, "mount")

    def mount(options):
        os.mkdir(mountPoint)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", mountPoint], check=True)
        with open(os.path.join(mountPoint, "units.txt"), "wb") as units:
            units.write(Scenarios["large"])
        with open(os.path.join(mountPoint, "vara.uni"), "wb") as old:
            old.write(OldTable)

    def unmount():
        subprocess.run(["umount", mountPoint], check=True)
        os.rmdir(mountPoint)

    def fill(spare):
        """Fills the file system, then frees `spare` bytes."""
        filler = os.path.join(mountPoint, "filler")
        with open(filler, "wb", buffering=0) as out:
            try:
                while True:
                    out.write(b"\0" * 4096)
            except OSError:
                pass  # full, as intended
        os.truncate(filler, max(0, os.path.getsize(filler) - spare))

    cases = [
        ("read-only file system", "size=1m", lambda: subprocess.run(
            ["mount", "-o", "remount,ro", mountPoint], check=True), OutputNotCreated),
        ("full file system", "size=256k", lambda: fill(0), WriteFailed),
        ("file system with 4 KiB to spare", "size=256k", lambda: fill(4096), WriteFailed),
        ("no inode left for the temporary file", "size=1m,nr_inodes=3", lambda: None, OutputNotCreated),
    ]
    for why, options, setUp, message in cases:
        mount(options)
        try:
            setUp()
            run = runConverter(binary, mountPoint)
            run.extras = [name for name in run.extras if name != "filler"]
            outcome = checkOutcome(run, why, reference)
            checks.expect(outcome == message, why, "expected %r: %s" % (message, run.describe()))
        finally:
            unmount()


def checkMounts(binary, scratch):
    probe = subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.PIPE)
    if probe.returncode != 0:
        print("skipped full and read-only file systems: no private mount namespace here: %s"
              % probe.stderr.decode(errors="replace").strip())
        return
    inside = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                             os.path.abspath(__file__), binary, "mounts-inside"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sys.stdout.write(inside.stdout.decode(errors="replace"))
    checks.expect(inside.returncode == 0, "file systems", "failed in the private mount namespace")


def runEnvironment(binary, scratch):
    checkStandardOutput(binary, scratch)
    checkShortWrites(binary, scratch)
    checkDescriptorLimits(binary, scratch)
    checkPaths(binary, scratch)
    checkPermissions(binary, scratch)
    checkLeftovers(binary, scratch)
    checkMounts(binary, scratch)
    print("ran %d converter runs" % checks.runs)
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("syscalls", "environment", "mounts-inside"):
        print(__doc__)
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    if platform.system() != "Linux":
        print("SKIPPED: fault injection needs Linux; this is %s" % platform.system())
        return SKIPPED
    if group == "syscalls" and shutil.which("strace") is None:
        print("SKIPPED: strace is not installed (Debian package strace)")
        return SKIPPED
    os.umask(0o022)
    scratch = tempfile.mkdtemp(prefix="vozavav-faults-")
    try:
        if group == "mounts-inside":
            checkMountsInside(binary, scratch)
            status = 0
        else:
            status = (runSyscalls if group == "syscalls" else runEnvironment)(binary, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if checks.failures:
        print("%d checks failed" % checks.failures)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
