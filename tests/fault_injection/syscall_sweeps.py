"""System calls failed, killed and interrupted one at a time, with strace.

For every occurrence of every system call a clean run makes: fail it once,
fail it from there on, and kill the run there (a failed close of the
temporary file must fail the run as a failed write); then check the order
of the calls that replace the table, the permission bits the temporary file
is created with, and that a signal the caller ignores never ends a run,
wherever it arrives. Also: vozavav-check still reports what it found before
a read that fails, and the tools read a path through directories where
openat2 is not to be had.
"""

import collections
import errno
import os
import re
import shutil
import subprocess

from .runner import (OLD_TABLE, OUTPUT_NOT_CREATED, READ_BLOCK, SCENARIOS, TEMPORARY_PATTERN,
                     WRITE_FAILED, Outcome, Unavailable, check_outcome, expect_failure, ignoring,
                     in_parallel, make_directory, reference_run, require, run_converter, strace,
                     trace_calls)


def require_strace():
    require("strace")
    probe = subprocess.run(strace("/dev/null", "-e", "trace=getpid", "-e",
                                  "inject=getpid:error=EIO", "true"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        reason = probe.stderr.decode(errors="replace").strip()
        raise Unavailable(f"strace cannot trace or inject here: {reason}")


def first_own_call(calls):
    """Where the converter's own calls begin: the first thing it does is set
    SIGPIPE aside. The static startup before it does no file work."""
    for index, (name, arguments, _) in enumerate(calls):
        if name == "rt_sigaction" and arguments.startswith("SIGPIPE"):
            return index
    raise AssertionError("the run never sets SIGPIPE aside: the sweep would start nowhere")


NOT_TO_FAIL = {"execve", "exit_group", "exit"}


def nameless(name):
    """Whether strace shows a call by number only, as it does calls newer
    than itself (getxattrat, which reads the old table's access control
    list, for strace before 6.13): it cannot inject into those. That call
    failing leaves the list uncopied, as for a table without one, or, on a
    kernel without it, reads the list through /proc, as user_cases runs."""
    return name.startswith("syscall_0x")


def injection_points(calls):
    """For each system call name, the occurrences the converter itself makes:
    (number as strace counts them from the start of the process, first
    argument)."""
    start = first_own_call(calls)
    counts = {}
    points = {}
    for index, (name, arguments, _) in enumerate(calls):
        if name in NOT_TO_FAIL or nameless(name):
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


# An openat that creates a temporary file, with the mode it asks for.
TEMPORARY_CREATED = re.compile(rf'^\d+, "{TEMPORARY_PATTERN}", [^,]*O_CREAT[^,]*, (0\d*)$')


def temporary_file_close(calls):
    """Which close, as strace counts them from the start of the process,
    closes the temporary file, once it is written."""
    descriptor = None
    closes = 0
    for name, arguments, result in calls:
        if name == "openat" and TEMPORARY_CREATED.match(arguments):
            descriptor = result
        elif name == "fcntl" and arguments.startswith(f"{descriptor}, F_DUPFD"):
            descriptor = result  # moved off the standard streams
        elif name == "close":
            closes += 1
            if descriptor is not None and arguments == descriptor:
                return closes
    raise AssertionError("the run never closes a temporary file it created")


# A clean traced run of one scenario, which the sweeps inject into: the
# clean run itself and its Outcome, the untraced reference run, the
# injection points of its system calls, and which close is the temporary
# file's.
Baseline = collections.namedtuple(
    "Baseline", "scenario stdout definitions reference clean outcome points temporary_close")


def trace_baseline(checks, binary, scratch, scenario, stdout):
    """Runs `scenario` cleanly, untraced and traced, with standard output as
    `stdout`, and returns the Baseline of the sweeps."""
    definitions = SCENARIOS[scenario]
    reference = reference_run(checks, binary, scratch, definitions)
    log_path = os.path.join(scratch, "clean.log")
    directory = make_directory(scratch, definitions)
    clean = run_converter(checks, binary, directory, strace(log_path), stdout)
    outcome = check_outcome(checks, clean, f"{scenario}/{stdout} clean", reference)
    shutil.rmtree(directory)
    calls = trace_calls(log_path)
    if scenario == "large":
        # Reads that fill a block and then more: late reads must fail too.
        full_blocks = sum(1 for name, arguments, result in calls
                          if name == "read" and result == str(READ_BLOCK))
        checks.expect(full_blocks >= 3, scenario,
                      f"the input fills {full_blocks} read blocks, not several")
    return Baseline(scenario, stdout, definitions, reference, clean, outcome,
                    injection_points(calls), temporary_file_close(calls))


def failed_arguments(points, name, number, when):
    """The first arguments of the calls that a fault of `name` at its
    occurrence `number`, "once" or "from" there on, fails."""
    return [argument for other, argument in points[name]
            if other == number or (when == "from" and other > number)]


def failure_cases(baseline):
    """The (call name, occurrence, error, when) of every injected failure:
    each injection point failed once and from there on, with each error
    faults_for() gives."""
    points = baseline.points
    cases = []
    for name in sorted(points):
        for number, _ in points[name]:
            for error, when in faults_for(name):
                failed = failed_arguments(points, name, number, when)
                if name == "close" and set(failed) & {"0", "1", "2"}:
                    # Linux releases a descriptor even when close fails, but
                    # strace skips the call and leaves it open, where console
                    # output would land in whatever it names. Not a real case.
                    continue
                cases.append((name, number, error, when))
    return cases


def run_injected(checks, binary, scratch, baseline, name, injection):
    """Runs the baseline's scenario in a fresh directory with `injection`
    (what strace's inject= takes after the call's name) into the call
    `name`. Returns the case's name, the directory and the Run."""
    case = f"{baseline.scenario}/{baseline.stdout} {name}:{injection}"
    directory = make_directory(scratch, baseline.definitions)
    run = run_converter(checks, binary, directory,
                        strace("/dev/null", "-e", f"trace={name}", "-e",
                               f"inject={name}:{injection}"),
                        baseline.stdout)
    return case, directory, run


def inject_failure(checks, binary, scratch, baseline, name, number, error, when):
    """Runs the converter with one injected failure and checks the run."""
    failed = failed_arguments(baseline.points, name, number, when)
    until = f"{number}{'+' if when == 'from' else ''}"
    case, directory, run = run_injected(checks, binary, scratch, baseline, name,
                                        f"error={error}:when={until}")
    # Failed writes to stderr leave nowhere to say why.
    silenced = name == "write" and (when == "from" or "2" in failed)
    outcome = check_outcome(checks, run, case, baseline.reference, silenced=silenced)
    if error == "EINTR":
        checks.expect(outcome == baseline.outcome and run.status == baseline.clean.status, case,
                      "an interrupted call was not resumed: " + run.describe())
    elif name == "close" and number == baseline.temporary_close:
        # A failing close may report a lost write: the run fails and the old
        # table stays.
        reason = os.strerror(getattr(errno, error)).encode()
        checks.expect(outcome == Outcome(WRITE_FAILED, b"vozavav: vara.uni: " + reason)
                      and run.table == OLD_TABLE, case,
                      "the temporary file's failed close was not a failed write: "
                      + run.describe())
    elif outcome is not None and outcome.reason is not None:
        reason = os.strerror(getattr(errno, error)).encode()
        checks.expect(outcome.reason.endswith(b": " + reason), case,
                      "the reason is not the injected error: " + run.describe())
    shutil.rmtree(directory)


def inject_failures(checks, binary, scratch, baseline):
    """Fails each injection point once and from there on, with each error
    faults_for() gives, and checks each run; the runs go in parallel.
    Returns how many runs."""
    cases = failure_cases(baseline)
    in_parallel(checks, lambda own, case: inject_failure(own, binary, scratch, baseline, *case),
                cases)
    return len(cases)


def inject_kill(checks, binary, scratch, baseline, name, number):
    """Kills a run at one injection point, and checks what it leaves and
    that a normal run after it succeeds. Returns whether the run was
    killed."""
    case, directory, run = run_injected(checks, binary, scratch, baseline, name,
                                        f"signal=KILL:when={number}")
    check_outcome(checks, run, case, baseline.reference, allow_kill=True)
    killed = run.status == -9
    if killed:
        # Whatever the kill left must not get in the next run's way.
        leftovers = run.extras
        after = run_converter(checks, binary, directory)
        after.extras = [extra for extra in after.extras if extra not in leftovers]
        check_outcome(checks, after, case + ", then a normal run", baseline.reference)
        checks.expect(after.status == 0, case, "the run after a kill failed: " + after.describe())
    shutil.rmtree(directory)
    return killed


def inject_kills(checks, binary, scratch, baseline):
    """Kills a run at each injection point, the runs in parallel. Returns how
    many runs were killed."""
    cases = [(name, number) for name in sorted(baseline.points)
             for number, _ in baseline.points[name]]
    killed = in_parallel(checks, lambda own, case: inject_kill(own, binary, scratch, baseline,
                                                               *case), cases)
    return sum(killed)


def sweep(checks, binary, scratch, scenario, stdout):
    """Every injected failure and kill of one scenario. Returns how many
    failures were injected and how many runs killed."""
    baseline = trace_baseline(checks, binary, scratch, scenario, stdout)
    injections = inject_failures(checks, binary, scratch, baseline)
    kills = inject_kills(checks, binary, scratch, baseline)
    points = baseline.points
    calls = sum(len(numbers) for numbers in points.values())
    reads = len(points.get("read", []))
    print(f"{scenario} input, stdout {stdout}: {calls} system calls of {len(points)} kinds "
          f"({reads} reads); {injections} injected failures, {kills} kills", flush=True)
    return injections, kills


def check_order(checks, binary, scratch, via_link):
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
    run = run_converter(checks, binary, directory, strace(log_path))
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
    folder_opened = re.compile(rf'^(AT_FDCWD|\d+), "{re.escape(folder)}", ')
    opened = find(lambda name, arguments, result:
                  name == "openat" and folder_opened.match(arguments) is not None
                  and "O_DIRECTORY" in arguments)
    if not checks.expect(opened is not None, case, f"the directory {folder} is never opened"):
        return
    dir_fd = calls[opened][2]
    temporary = re.compile(rf'^{dir_fd}, "({TEMPORARY_PATTERN})", (\S+)')
    created = find(lambda name, arguments, result:
                   name == "openat" and temporary.match(arguments) is not None, opened)
    if not checks.expect(created is not None, case, f"no temporary file beside {target}"):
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
    renaming = f'{dir_fd}, "{path}", {dir_fd}, "{os.path.basename(target)}"'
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


def check_creation_mode(checks, binary, scratch):
    """The temporary file is created open to its owner alone, whatever the
    table it replaces allows, and gets that table's owner and group before
    its permissions: no other user can open it meanwhile, not even a member
    of the group it was created with."""
    for table_mode in (0o600, 0o640, 0o666):
        case = f"temporary file created for a table of mode {table_mode:o}"
        directory = make_directory(scratch, SCENARIOS["small"])
        os.chmod(os.path.join(directory, "vara.uni"), table_mode)
        log_path = os.path.join(scratch, "mode.log")
        run = run_converter(checks, binary, directory,
                            strace(log_path, "-e", "trace=openat,fchown,fchmod"))
        checks.expect(run.status == 0, case, "the traced run failed: " + run.describe())
        calls = trace_calls(log_path)
        created = [(index, int(match.group(1), 8)) for index, match in
                   enumerate(TEMPORARY_CREATED.match(arguments) if name == "openat" else None
                             for name, arguments, _ in calls) if match]
        if checks.expect(len(created) == 1, case, f"not one temporary file created: {created!r}"):
            index, mode = created[0]
            checks.expect(mode & 0o077 == 0, case,
                          f"created with mode {mode:o}, open to more than its owner")
            later = [name for name, _, _ in calls[index + 1:] if name in ("fchown", "fchmod")]
            checks.expect(later == ["fchown", "fchmod"], case,
                          f"not its owner, then its mode: {later!r}")
        final = os.stat(os.path.join(directory, "vara.uni")).st_mode & 0o7777
        checks.expect(final == table_mode, case, f"the new table has mode {final:o}")


def check_name_clashes(checks, binary, scratch):
    """A temporary name that is taken moves the run on to another random
    one; after 100 names taken it gives up with the reason."""
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    temporary = re.compile(rf'^\d+, "({TEMPORARY_PATTERN})", [^,]*O_EXCL')

    def traced_run(log_path, *options):
        run = run_converter(checks, binary, make_directory(scratch, SCENARIOS["small"]),
                            strace(log_path, "-e", "trace=openat", *options))
        calls = [(index, temporary.match(arguments))
                 for index, (name, arguments, _) in enumerate(trace_calls(log_path), 1)
                 if name == "openat"]
        return run, [(index, match.group(1)) for index, match in calls if match]

    log_path = os.path.join(scratch, "names.log")
    clean, created = traced_run(log_path)
    if not checks.expect(clean.status == 0 and len(created) == 1, "name clashes",
                         f"not one temporary file in a clean run: {created!r}"):
        return
    first = created[0][0]  # which openat creates it
    for when, clashes in ((f"{first}", 1), (f"{first}+", 100)):
        case = f"temporary name taken at openat {when}"
        run, tried = traced_run(log_path, "-e", "inject=openat:error=EEXIST:when=" + when)
        names = [name for _, name in tried]
        if clashes == 1:
            check_outcome(checks, run, case, reference)
            checks.expect(run.status == 0 and len(names) == 2, case,
                          f"not one more name tried: {names!r}, {run.describe()}")
        else:
            expect_failure(checks, run, case, reference, OUTPUT_NOT_CREATED,
                           b"vozavav: cannot create a temporary file in .: File exists")
            checks.expect(len(names) == 100, case, f"{len(names)} names tried, not 100")
        checks.expect(len(set(names)) == len(names), case, f"a name tried twice: {names!r}")
        checks.expect(names[0] != created[0][1], case,
                      f"two runs chose the same first name {names[0]}")


def check_checker_read_failure(checks, binary, scratch):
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
    if not checks.expect(clean.returncode == 1, case, f"clean run status {clean.returncode}"):
        return
    reads = 0
    file_reads = []
    descriptor = None
    for name, arguments, result in trace_calls(log_path):
        if name == "openat" and '"units.txt"' in arguments:
            # The checker reads the file through once before it checks it:
            # the reads that count are those of its last opening.
            descriptor = result
            file_reads = []
        elif name == "read":
            reads += 1
            if descriptor is not None and arguments.split(",")[0] == descriptor:
                file_reads.append(reads)
    if not checks.expect(len(file_reads) >= 2, case, f"the file is read {len(file_reads)} times"):
        return
    checks.runs += 1
    run = subprocess.run(strace("/dev/null", "-e", "trace=read", "-e",
                                f"inject=read:error=EIO:when={file_reads[1]}") + command,
                         cwd=directory, capture_output=True)
    checks.expect(run.returncode == 2, case, f"exit status {run.returncode}")
    checks.expect(run.stderr == b"vozavav-check: units.txt: Input/output error\n", case,
                  f"standard error: {run.stderr!r}")
    checks.expect(run.stdout.startswith(b"units.txt:2:2: error: "), case,
                  f"the wrong line 2 is not reported: {run.stdout!r}")


def check_without_openat2(checks, binary, scratch):
    """Where the kernel or a sandbox does not offer openat2, with which the
    tools open a path through directories in one call when no link lies on
    it, they walk the path instead, and read it just the same."""
    folder = os.path.dirname(binary)
    checker, dump = (os.path.join(folder, name) for name in ("vozavav-check", "vozavav-dump"))
    directory = make_directory(scratch, SCENARIOS["small"], table=None)
    run_converter(checks, binary, directory)
    name = os.path.basename(directory)
    commands = [[checker, name + "/units.txt"], [checker, "--diff", name + "/units.txt"],
                [dump, name + "/vara.uni"]]
    for command in commands:
        clean = subprocess.run(command, cwd=scratch, capture_output=True)
        for error in ("ENOSYS", "EPERM", "EACCES", "EINVAL", "E2BIG"):
            case = f"{' '.join(command[1:])} with openat2 failing with {error}"
            checks.runs += 1
            run = subprocess.run(strace("/dev/null", "-e", "trace=openat2", "-e",
                                        f"inject=openat2:error={error}") + command,
                                 cwd=scratch, capture_output=True)
            checks.expect((run.returncode, run.stdout, run.stderr)
                          == (clean.returncode, clean.stdout, clean.stderr), case,
                          f"status {run.returncode}, stderr {run.stderr!r}, "
                          f"not as without the failure: {clean.returncode}, {clean.stderr!r}")


def run_syscalls(checks, binary, scratch):
    require_strace()
    injections = kills = 0
    for scenario, stdout in (("small", "pipe"), ("large", "pipe"), ("small", "closed")):
        counted = sweep(checks, binary, scratch, scenario, stdout)
        injections += counted[0]
        kills += counted[1]
    check_order(checks, binary, scratch, via_link=False)
    check_order(checks, binary, scratch, via_link=True)
    check_creation_mode(checks, binary, scratch)
    check_name_clashes(checks, binary, scratch)
    check_checker_read_failure(checks, binary, scratch)
    check_without_openat2(checks, binary, scratch)
    print(f"covered {injections} injection points and {kills} kill points in {checks.runs} runs")


# Who ignores what: nohup ignores SIGHUP; a shell's background job, SIGINT
# and SIGQUIT.
IGNORERS = [("nohup", ["HUP"]), ("background job", ["INT", "QUIT"])]


def run_ignored_signals(checks, binary, scratch):
    """A signal the caller ignores arrives at each call that sets up or
    blocks the signals: the run must go on and succeed."""
    require_strace()
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    sent = 0
    for who, signals in IGNORERS:
        log_path = os.path.join(scratch, "signals.log")
        directory = make_directory(scratch, SCENARIOS["small"])
        clean = run_converter(checks, binary, directory, ignoring(signals) + strace(log_path))
        check_outcome(checks, clean, who + ", clean", reference)
        shutil.rmtree(directory)
        calls = trace_calls(log_path)
        for call in ("rt_sigaction", "rt_sigprocmask"):
            occurrences = sum(1 for name, _, _ in calls if name == call)
            checks.expect(occurrences > 0, who, f"no {call} in a clean run")
            for number in range(1, occurrences + 1):
                for signal_name in signals:
                    case = f"{who}: SIG{signal_name} at {call} {number}"
                    directory = make_directory(scratch, SCENARIOS["small"])
                    run = run_converter(checks, binary, directory, ignoring(signals) + strace(
                        "/dev/null", "-e", "trace=" + call, "-e",
                        f"inject={call}:signal={signal_name}:when={number}"))
                    check_outcome(checks, run, case, reference)
                    checks.expect(run.status == 0, case,
                                  "an ignored signal ended the run: " + run.describe())
                    shutil.rmtree(directory)
                    sent += 1
    print(f"sent {sent} ignored signals in {checks.runs} runs")
