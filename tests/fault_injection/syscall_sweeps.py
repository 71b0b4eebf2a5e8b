"""System calls failed, killed and interrupted one at a time, with strace.

For every occurrence of every system call a clean run makes: fail it once,
fail it from there on, and kill the run there; then check the order of the
calls that replace the table, the permission bits the temporary file is
created with, and that a signal the caller ignores never ends a run,
wherever it arrives. Also: vozavav-check still reports what it found before
a read that fails.
"""

import errno
import os
import re
import shutil
import subprocess

from .runner import (OLD_TABLE, OUTPUT_NOT_CREATED, READ_BLOCK, SCENARIOS, TEMPORARY_PATTERN,
                     Unavailable, check_outcome, checks, expect_failure, ignoring, make_directory,
                     reference_run, require, run_converter, strace, trace_calls)


def require_strace():
    require("strace")
    probe = subprocess.run(strace("/dev/null", "-e", "trace=getpid", "-e",
                                  "inject=getpid:error=EIO", "true"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        raise Unavailable("strace cannot trace or inject here: %s"
                          % probe.stderr.decode(errors="replace").strip())


def first_own_call(calls):
    """Where the converter's own calls begin: the first thing it does is set
    SIGPIPE aside. The static startup before it does no file work."""
    for index, (name, arguments, _) in enumerate(calls):
        if name == "rt_sigaction" and arguments.startswith("SIGPIPE"):
            return index
    raise AssertionError("the run never sets SIGPIPE aside: the sweep would start nowhere")


NOT_TO_FAIL = {"execve", "exit_group", "exit"}


def injection_points(calls):
    """For each system call name, the occurrences the converter itself makes:
    (number as strace counts them from the start of the process, first
    argument)."""
    start = first_own_call(calls)
    counts = {}
    points = {}
    for index, (name, arguments, _) in enumerate(calls):
        if name in NOT_TO_FAIL:
            continue
        counts[name] = counts.get(name, 0) + 1
        if index >= start:
            points.setdefault(name, []).append((counts[name], arguments.split(",")[0]))
    return points


def faults_for(name):
    faults = [("EIO", "once"), ("EIO", "from")]
    if name == "write":
        faults += [("ENOSPC", "once"), ("ENOSPC", "from")]
    if name in ("read", "write", "openat"):
        faults.append(("EINTR", "once"))  # retried: must change nothing
    return faults


def sweep(binary, scratch, scenario, stdout):
    definitions = SCENARIOS[scenario]
    reference = reference_run(binary, scratch, definitions)
    log_path = os.path.join(scratch, "clean.log")
    directory = make_directory(scratch, definitions)
    clean = run_converter(binary, directory, strace(log_path), stdout)
    expected_clean = check_outcome(clean, "%s/%s clean" % (scenario, stdout), reference)
    shutil.rmtree(directory)
    calls = trace_calls(log_path)
    points = injection_points(calls)
    if scenario == "large":
        # Reads that fill a block and then more: late reads must fail too.
        full_blocks = sum(1 for name, arguments, result in calls
                          if name == "read" and result == str(READ_BLOCK))
        checks.expect(full_blocks >= 3, scenario,
                      "the input fills %d read blocks, not several" % full_blocks)
    injections = kills = 0
    for name in sorted(points):
        for number, _ in points[name]:
            for error, when in faults_for(name):
                # The first arguments of the calls that this fault fails.
                failed = [argument for other, argument in points[name]
                          if other == number or (when == "from" and other > number)]
                if name == "close" and set(failed) & {"0", "1", "2"}:
                    # Linux releases a descriptor even when close fails, but
                    # strace skips the call and leaves it open, where console
                    # output would land in whatever it names. Not a real case.
                    continue
                until = "%d%s" % (number, "+" if when == "from" else "")
                case = "%s/%s %s:error=%s:when=%s" % (scenario, stdout, name, error, until)
                directory = make_directory(scratch, definitions)
                run = run_converter(binary, directory,
                                    strace("/dev/null", "-e", "trace=" + name, "-e",
                                           "inject=%s:error=%s:when=%s" % (name, error, until)),
                                    stdout)
                # Failed writes to stderr leave nowhere to say why.
                silenced = name == "write" and (when == "from" or "2" in failed)
                outcome = check_outcome(run, case, reference, silenced=silenced)
                if error == "EINTR":
                    checks.expect(outcome == expected_clean and run.status == clean.status, case,
                                  "an interrupted call was not resumed: " + run.describe())
                elif outcome is not None and outcome.reason is not None:
                    reason = os.strerror(getattr(errno, error)).encode()
                    checks.expect(outcome.reason.endswith(b": " + reason), case,
                                  "the reason is not the injected error: " + run.describe())
                shutil.rmtree(directory)
                injections += 1

            case = "%s/%s %s:signal=KILL:when=%d" % (scenario, stdout, name, number)
            directory = make_directory(scratch, definitions)
            run = run_converter(binary, directory,
                                strace("/dev/null", "-e", "trace=" + name, "-e",
                                       "inject=%s:signal=KILL:when=%d" % (name, number)),
                                stdout)
            check_outcome(run, case, reference, allow_kill=True)
            if run.status == -9:
                kills += 1
                # Whatever the kill left must not get in the next run's way.
                leftovers = run.extras
                after = run_converter(binary, directory)
                after.extras = [extra for extra in after.extras if extra not in leftovers]
                check_outcome(after, case + ", then a normal run", reference)
                checks.expect(after.status == 0, case,
                              "the run after a kill failed: " + after.describe())
            shutil.rmtree(directory)
    reads = len(points.get("read", []))
    print("%s input, stdout %s: %d system calls of %d kinds (%d reads); "
          "%d injected failures, %d kills"
          % (scenario, stdout, sum(len(numbers) for numbers in points.values()), len(points),
             reads, injections, kills), flush=True)
    return injections, kills


def check_order(binary, scratch, via_link):
    """Traces one run and checks that the temporary file is created
    exclusively beside the real target, written, flushed, closed and renamed
    over it, and that the directory is flushed after the rename."""
    case = "order" + (" through a symbolic link" if via_link else "")
    directory = make_directory(scratch, SCENARIOS["small"], table=None)
    target, folder = "vara.uni", "."
    if via_link:
        os.mkdir(os.path.join(directory, "tables"))
        with open(os.path.join(directory, "tables", "real.uni"), "wb") as old:
            old.write(OLD_TABLE)
        os.symlink("tables/real.uni", os.path.join(directory, "vara.uni"))
        target, folder = "tables/real.uni", "tables"
    else:
        with open(os.path.join(directory, "vara.uni"), "wb") as old:
            old.write(OLD_TABLE)
    log_path = os.path.join(scratch, "order.log")
    run = run_converter(binary, directory, strace(log_path))
    checks.expect(run.status == 0, case, "the traced run failed: " + run.describe())
    calls = trace_calls(log_path)

    def find(predicate, after=-1):
        for index in range(after + 1, len(calls)):
            if predicate(*calls[index]):
                return index
        return None

    # The directory is opened before anything changes, by its name in the
    # one before it on the way; the temporary file is created and renamed in
    # it, and it is flushed after the rename.
    folder_opened = re.compile(r'^(AT_FDCWD|\d+), "%s", ' % re.escape(folder))
    opened = find(lambda name, arguments, result:
                  name == "openat" and folder_opened.match(arguments) is not None
                  and "O_DIRECTORY" in arguments)
    if not checks.expect(opened is not None, case, "the directory %s is never opened" % folder):
        return
    dir_fd = calls[opened][2]
    temporary = re.compile(r'^%s, "(%s)", (\S+)' % (dir_fd, TEMPORARY_PATTERN))
    created = find(lambda name, arguments, result:
                   name == "openat" and temporary.match(arguments) is not None, opened)
    if not checks.expect(created is not None, case, "no temporary file beside %s" % target):
        return
    path, flags = temporary.match(calls[created][1]).groups()
    fd = calls[created][2]
    checks.expect("O_EXCL" in flags and "O_CREAT" in flags, case,
                  "not created exclusively: " + flags)

    def own_call(wanted):
        return lambda name, arguments, result: (name == wanted
                                                and arguments.split(",")[0] == fd)

    closed = find(own_call("close"), created)
    if not checks.expect(closed is not None, case, "the temporary file is never closed"):
        return
    writes = [index for index in range(created, closed) if own_call("write")(*calls[index])]
    synced = find(own_call("fsync"), created)
    renaming = '%s, "%s", %s, "%s"' % (dir_fd, path, dir_fd, os.path.basename(target))
    renamed = find(lambda name, arguments, result:
                   name in ("renameat", "renameat2") and arguments.startswith(renaming), created)
    checks.expect(writes != [], case, "nothing written to the temporary file")
    checks.expect(synced is not None and writes != [] and writes[-1] < synced < closed, case,
                  "the temporary file is not flushed between its last write and its close")
    if checks.expect(renamed is not None and closed < renamed, case,
                     "not renamed in the directory after closing"):
        dir_synced = find(lambda name, arguments, result:
                          name == "fsync" and arguments == dir_fd, renamed)
        checks.expect(dir_synced is not None, case,
                      "the directory is not flushed after the rename")


TEMPORARY_CREATED = re.compile(r'^\d+, "%s", [^,]*O_CREAT[^,]*, (0\d*)$' % TEMPORARY_PATTERN)


def check_creation_mode(binary, scratch):
    """The temporary file is created with no permission bit the table it
    replaces lacks, so that no other user can open it meanwhile."""
    umask = 0o022  # as the tests run
    for table_mode in (0o600, 0o640):
        case = "temporary file created for a table of mode %o" % table_mode
        directory = make_directory(scratch, SCENARIOS["small"])
        os.chmod(os.path.join(directory, "vara.uni"), table_mode)
        log_path = os.path.join(scratch, "mode.log")
        run = run_converter(binary, directory, strace(log_path, "-e", "trace=openat"))
        checks.expect(run.status == 0, case, "the traced run failed: " + run.describe())
        modes = [int(match.group(1), 8) for match in
                 (TEMPORARY_CREATED.match(arguments)
                  for name, arguments, _ in trace_calls(log_path)) if match]
        if checks.expect(len(modes) == 1, case, "not one temporary file created: %r" % modes):
            created = modes[0] & ~umask
            checks.expect(created & ~table_mode == 0, case,
                          "created with mode %o, wider than the table's %o"
                          % (created, table_mode))
        final = os.stat(os.path.join(directory, "vara.uni")).st_mode & 0o7777
        checks.expect(final == table_mode, case, "the new table has mode %o" % final)


def check_name_clashes(binary, scratch):
    """A temporary name that is taken moves the run on to another random
    one; after 100 names taken it gives up with the reason."""
    reference = reference_run(binary, scratch, SCENARIOS["small"])
    temporary = re.compile(r'^\d+, "(%s)", [^,]*O_EXCL' % TEMPORARY_PATTERN)

    def traced_run(log_path, *options):
        run = run_converter(binary, make_directory(scratch, SCENARIOS["small"]),
                            strace(log_path, "-e", "trace=openat", *options))
        calls = [(index, temporary.match(arguments))
                 for index, (name, arguments, _) in enumerate(trace_calls(log_path), 1)
                 if name == "openat"]
        return run, [(index, match.group(1)) for index, match in calls if match]

    log_path = os.path.join(scratch, "names.log")
    clean, created = traced_run(log_path)
    if not checks.expect(clean.status == 0 and len(created) == 1, "name clashes",
                         "not one temporary file in a clean run: %r" % created):
        return
    first = created[0][0]  # which openat creates it
    for when, clashes in (("%d" % first, 1), ("%d+" % first, 100)):
        case = "temporary name taken at openat %s" % when
        run, tried = traced_run(log_path, "-e", "inject=openat:error=EEXIST:when=" + when)
        names = [name for _, name in tried]
        if clashes == 1:
            check_outcome(run, case, reference)
            checks.expect(run.status == 0 and len(names) == 2, case,
                          "not one more name tried: %r, %s" % (names, run.describe()))
        else:
            expect_failure(run, case, reference, OUTPUT_NOT_CREATED,
                           b"vozavav: cannot create a temporary file in .: File exists")
            checks.expect(len(names) == 100, case, "%d names tried, not 100" % len(names))
        checks.expect(len(set(names)) == len(names), case, "a name tried twice: %r" % names)
        checks.expect(names[0] != created[0][1], case,
                      "two runs chose the same first name %s" % names[0])


def check_checker_read_failure(binary, scratch):
    """vozavav-check, its file's second read failing: what it found in the
    first block is still printed, though a category there has no unit yet,
    and the failure is reported with exit status 2."""
    checker = os.path.join(os.path.dirname(binary), "vozavav-check")
    case = "vozavav-check with its second read failing"
    directory = make_directory(scratch, b"0 A\r\n5\r\n" + b"#" * (2 * READ_BLOCK) + b"\r\n")
    log_path = os.path.join(scratch, "check.log")
    command = [checker, "units.txt"]
    clean = subprocess.run(strace(log_path, "-e", "trace=openat,read") + command,
                           cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Status 1: line 2 is wrong.
    if not checks.expect(clean.returncode == 1, case, "clean run status %d" % clean.returncode):
        return
    reads = 0
    file_reads = []
    descriptor = None
    for name, arguments, result in trace_calls(log_path):
        if name == "openat" and '"units.txt"' in arguments:
            descriptor = result
        elif name == "read":
            reads += 1
            if descriptor is not None and arguments.split(",")[0] == descriptor:
                file_reads.append(reads)
    if not checks.expect(len(file_reads) >= 2, case, "the file is read %d times" % len(file_reads)):
        return
    checks.runs += 1
    run = subprocess.run(strace("/dev/null", "-e", "trace=read", "-e",
                                "inject=read:error=EIO:when=%d" % file_reads[1]) + command,
                         cwd=directory, capture_output=True)
    checks.expect(run.returncode == 2, case, "exit status %d" % run.returncode)
    checks.expect(run.stderr == b"vozavav-check: units.txt: Input/output error\n", case,
                  "standard error: %r" % run.stderr)
    checks.expect(run.stdout.startswith(b"units.txt:2:2: error: "), case,
                  "the wrong line 2 is not reported: %r" % run.stdout)


def run_syscalls(binary, scratch):
    require_strace()
    injections = kills = 0
    for scenario, stdout in (("small", "pipe"), ("large", "pipe"), ("small", "closed")):
        counted = sweep(binary, scratch, scenario, stdout)
        injections += counted[0]
        kills += counted[1]
    check_order(binary, scratch, via_link=False)
    check_order(binary, scratch, via_link=True)
    check_creation_mode(binary, scratch)
    check_name_clashes(binary, scratch)
    check_checker_read_failure(binary, scratch)
    print("covered %d injection points and %d kill points in %d runs"
          % (injections, kills, checks.runs))


# Who ignores what: nohup ignores SIGHUP; a shell's background job, SIGINT
# and SIGQUIT.
IGNORERS = [("nohup", ["HUP"]), ("background job", ["INT", "QUIT"])]


def run_ignored_signals(binary, scratch):
    """A signal the caller ignores arrives at each call that sets up or
    blocks the signals: the run must go on and succeed."""
    require_strace()
    reference = reference_run(binary, scratch, SCENARIOS["small"])
    sent = 0
    for who, signals in IGNORERS:
        log_path = os.path.join(scratch, "signals.log")
        directory = make_directory(scratch, SCENARIOS["small"])
        clean = run_converter(binary, directory, ignoring(signals) + strace(log_path))
        check_outcome(clean, who + ", clean", reference)
        shutil.rmtree(directory)
        calls = trace_calls(log_path)
        for call in ("rt_sigaction", "rt_sigprocmask"):
            occurrences = sum(1 for name, _, _ in calls if name == call)
            checks.expect(occurrences > 0, who, "no %s in a clean run" % call)
            for number in range(1, occurrences + 1):
                for signal_name in signals:
                    case = "%s: SIG%s at %s %d" % (who, signal_name, call, number)
                    directory = make_directory(scratch, SCENARIOS["small"])
                    run = run_converter(binary, directory, ignoring(signals) + strace(
                        "/dev/null", "-e", "trace=" + call, "-e",
                        "inject=%s:signal=%s:when=%d" % (call, signal_name, number)))
                    check_outcome(run, case, reference)
                    checks.expect(run.status == 0, case,
                                  "an ignored signal ended the run: " + run.describe())
                    shutil.rmtree(directory)
                    sent += 1
    print("sent %d ignored signals in %d runs" % (sent, checks.runs))
