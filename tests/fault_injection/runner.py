"""Running the converter in scratch directories and checking its promise.

After every run: vara.uni holds the old table or the complete new one; exit
status 0 comes only with the new table, the whole transcript and nothing on
standard error; exit status 1 comes with a message and one line on standard
error saying why; and no temporary file is left behind by a run that was not
killed.
"""

import collections
import concurrent.futures
import os
import pty
import re
import shutil
import subprocess
import tempfile

RUN_TIMEOUT = 30  # seconds; a run that takes longer has hung

CONSOLE_FAILED = b"Error writing to console!"
INPUT_NOT_FOUND = b"Input file not found!"
OUTPUT_NOT_CREATED = b"Error opening output file!"
READ_FAILED = b"Error reading input file!"
WRITE_FAILED = b"Error writing output file!"
RUN_MESSAGES = {INPUT_NOT_FOUND, OUTPUT_NOT_CREATED, READ_FAILED, WRITE_FAILED}

# What a run leaves beside the table while it writes: "vozavav-" and six
# random letters and digits, then ".tmp".
TEMPORARY_PATTERN = r"vozavav-[A-Za-z0-9]{6}\.tmp"
TEMPORARY_NAME = re.compile(f"^{TEMPORARY_PATTERN}$")

OLD_TABLE = b"an older table, not a multiple of 26 bytes long\n"

# The definition file is read in blocks of this many bytes.
READ_BLOCK = 128 * 1024


def small_definitions():
    """A few lines of each kind: the transcript fits the console buffer."""
    return (b"Units for the test\r\n"
            b"0 Length\r\n1 Metre\r\n1000 Kilometre\n"
            b"5\r\n"  # wrong: no name
            b"0 Mass\r0.001 Gram\r\n"
            b"1,5 Pound\r\n")  # wrong: a comma


def large_definitions():
    """Several read blocks of input, so that reads late in the file fail
    too; a full unit table; and enough wrong lines that the console buffer
    is flushed twice before the run ends."""
    lines = [b"0 Length"]
    for i in range(400):
        lines.append(f"1e-{i % 300} Unit {i}".encode())
        lines.append(str(i).encode())  # wrong: no name
        lines.append(b"7e wrong")  # wrong: an exponent without digits
        lines.append(b"; padding, longer than a line is kept " + b"x" * 1500)
    text = b"\r\n".join(lines) + b"\r\n"
    assert len(text) > 4 * READ_BLOCK
    return text


SCENARIOS = {"small": small_definitions(), "large": large_definitions()}


class Checks:
    """Counts runs and failures, and prints each failure with its case. The
    run of one area makes one, and passes it to everything that runs the
    converter or checks a run, as their first argument. One made with
    `held` keeps its messages until another one takes them over (see
    in_parallel)."""

    def __init__(self, held=False):
        self.failures = 0
        self.runs = 0
        self.held = [] if held else None

    def expect(self, condition, case, what):
        if not condition:
            self.failures += 1
            self.say(f"FAIL [{case}]: {what}")
        return condition

    def say(self, message):
        if self.held is None:
            print(message, flush=True)
        else:
            self.held.append(message)

    def take_over(self, other):
        """Adds the counts of `other`, a held one, and says its messages."""
        self.failures += other.failures
        self.runs += other.runs
        for message in other.held:
            self.say(message)


def in_parallel(checks, task, cases):
    """Runs task(case_checks, case) for each of `cases` in a pool of threads
    as wide as the machine (each case mostly waits for the processes it
    runs), and returns what each returns, in the order of `cases`. Each case
    checks with a held Checks of its own, which `checks` takes over in that
    order too: the messages and counts are those of one case after the
    other."""
    def run_case(case):
        own = Checks(held=True)
        try:
            return own, task(own, case), None
        except Exception as error:  # raised again below, after its messages
            return own, None, error

    results = []
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1)
    try:
        for own, result, error in pool.map(run_case, cases):
            checks.take_over(own)
            if error is not None:
                raise error
            results.append(result)
    finally:
        # After a case raised, the cases not yet started are not run.
        pool.shutdown(cancel_futures=True)
    return results


class Unavailable(Exception):
    """A part of the tests cannot run here: the text names what is missing."""


class CleanRunFailed(Exception):
    """A clean run, which every check compares with, does not succeed: the
    text describes it."""


def require(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Unavailable(f"{tool} is not installed")


class Run:
    def __init__(self, status, out, err, table, extras):
        self.status = status  # exit status, or minus the signal that ended it
        self.out = out        # the transcript, or None when stdout was not captured
        self.err = err
        self.table = table    # vara.uni's bytes, or None if it is not a readable file
        self.extras = extras  # names in the directory besides units.txt and vara.uni

    def describe(self):
        out = None if self.out is None else self.out[-120:]
        return (f"status {self.status}, stdout {out!r}, stderr {self.err[-200:]!r}, "
                f"extras {self.extras!r}")


def read_table(directory):
    path = os.path.join(directory, "vara.uni")
    if not os.path.isfile(path):
        return None  # opening a FIFO would wait for a writer
    try:
        with open(path, "rb") as table:
            return table.read()
    except OSError:
        return None


def extras_in(directory):
    return sorted(set(os.listdir(directory)) - {"units.txt", "vara.uni"})


def make_directory(scratch, definitions, table=OLD_TABLE):
    directory = tempfile.mkdtemp(dir=scratch)
    with open(os.path.join(directory, "units.txt"), "wb") as units:
        units.write(definitions)
    if table is not None:
        with open(os.path.join(directory, "vara.uni"), "wb") as old:
            old.write(table)
    return directory


def ignoring(signals):
    """A prefix that starts the rest of the command with `signals` ignored,
    as nohup or a shell's background job does."""
    return ["sh", "-c", f"trap '' {' '.join(signals)}; exec \"$@\"", "sh"]


def run_converter(checks, binary, directory, prefix=(), stdout="pipe", sigpipe="default"):
    """Runs the converter in `directory`, with `prefix` (strace, prlimit, ...)
    before it, standard input from /dev/null and standard output as `stdout`
    says: "pipe" (captured), "terminal" (a pseudo-terminal, captured),
    "closed", "closed-in-out", "closed-out-err", "full" or "broken" (a pipe
    whose reading end is already closed). SIGPIPE is at its default in the
    converter unless `sigpipe` is "ignored"."""
    command = list(prefix) + [binary]
    closing = {"closed": ">&-", "closed-in-out": "<&- >&-", "closed-out-err": ">&- 2>&-"}
    if stdout in closing:
        command = ["sh", "-c", 'exec "$@" ' + closing[stdout], "sh"] + command
    to_close = []
    terminal = None
    if stdout == "pipe":
        out = subprocess.PIPE
    elif stdout == "terminal":
        try:
            terminal, out = pty.openpty()
        except OSError as error:
            raise Unavailable("no pseudo-terminal can be opened (is /dev/pts mounted?): "
                              f"{error}") from error
        to_close.append(out)
    elif stdout == "full":
        out = os.open("/dev/full", os.O_WRONLY)
        to_close.append(out)
    elif stdout == "broken":
        read_end, out = os.pipe()
        os.close(read_end)  # nobody will ever read
        to_close.append(out)
    else:
        out = subprocess.DEVNULL  # closed by the shell before the converter starts
    try:
        # Python ignores SIGPIPE itself; restore_signals puts it back to the
        # default in the child.
        finished = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, timeout=RUN_TIMEOUT,
                                  restore_signals=(sigpipe == "default"))
    finally:
        for fd in to_close:
            os.close(fd)
    captured = finished.stdout if stdout == "pipe" else None
    if terminal is not None:
        captured = read_terminal(terminal)
    checks.runs += 1
    return Run(finished.returncode, captured, finished.stderr, read_table(directory),
               extras_in(directory))


def read_terminal(master):
    """All a pseudo-terminal's other end received, once nothing holds it
    open; the terminal turned each LF into CR LF."""
    received = b""
    try:
        while True:
            chunk = os.read(master, 4096)
            if not chunk:
                break
            received += chunk
    except OSError:
        pass  # EIO: the other end is closed and everything has been read
    os.close(master)
    return received.replace(b"\r\r\n", b"\r\n")


def lines(text):
    return text.split(b"\r\n")[:-1] if text.endswith(b"\r\n") else None


Outcome = collections.namedtuple("Outcome", "message reason")
Outcome.__doc__ = """How a failed run ended: its message (None when only
the console failed) and the reason line on standard error, or None."""


def reason_subjects(message, table, folder):
    """What the reason line for `message` may begin with."""
    if message in (INPUT_NOT_FOUND, READ_FAILED):
        return [b"vozavav: units.txt: "]
    if message == OUTPUT_NOT_CREATED:
        return [b"vozavav: " + table + b": ",
                b"vozavav: cannot create a temporary file in " + folder + b": "]
    return [b"vozavav: " + table + b": "]


def check_reason(checks, reason, message, case, details, table, folder):
    """Checks that the reason line names the right file and gives a reason."""
    if not checks.expect(reason is not None, case, "no reason on stderr: " + details):
        return
    starts = [start for start in reason_subjects(message, table, folder)
              if reason.startswith(start)]
    checks.expect(len(starts) == 1 and len(reason) > len(starts[0]), case,
                  "the reason line does not name the file and the reason: " + details)


def check_outcome(checks, run, case, reference, allow_kill=False, silenced=False, table=b"vara.uni",
                  folder=b"."):
    """Checks the promise after one run: see the module's description. With
    `allow_kill`, a run ended by SIGKILL may leave its temporary file; with
    `silenced`, writes to stderr failed, so exit 1 may come without a reason
    and with either table. `table` is the file that gets the new table, and
    `folder` its directory as a reason line names it. Returns the Outcome of
    a failed run, or None when the run succeeded or was killed."""
    old, new, transcript = OLD_TABLE, reference.table, reference.out
    details = run.describe()
    if run.status == 0:
        checks.expect(run.table == new, case, "exit 0 without the new table: " + details)
        if run.out is not None:
            checks.expect(run.out == transcript, case,
                          "exit 0 without the whole transcript: " + details)
        checks.expect(run.err == b"", case, "exit 0 with something on stderr: " + details)
        checks.expect(run.extras == [], case, "files left behind: " + details)
        return None
    if run.status == -9 and allow_kill:
        checks.expect(run.table in (old, new), case,
                      "a kill left a table neither old nor new: " + details)
        checks.expect(all(TEMPORARY_NAME.match(name) for name in run.extras), case,
                      "a kill left something other than a temporary file: " + details)
        return None
    if not checks.expect(run.status == 1, case, "exit status neither 0 nor 1: " + details):
        return None

    if silenced and not run.err.startswith(CONSOLE_FAILED):
        checks.expect(run.table in (old, new), case, "the table is neither old nor new: " + details)
        checks.expect(run.extras == [], case, "files left behind: " + details)
        if run.out is not None:
            out_lines = lines(run.out) or []
            ended = bool(out_lines) and out_lines[-1] in RUN_MESSAGES
            before = run.out[:-len(out_lines[-1]) - 2] if ended else run.out
            checks.expect(transcript.startswith(before), case,
                          "stdout is not the transcript: " + details)
        return Outcome(None, None)

    err_lines = lines(run.err) if run.err else []
    if not checks.expect(err_lines is not None, case, "stderr not in whole lines: " + details):
        return None
    if err_lines[:1] == [CONSOLE_FAILED]:
        checks.expect(len(err_lines) in (1, 3), case,
                      "not the console failure alone, or with a message and reason: " + details)
        message = err_lines[1] if len(err_lines) == 3 else None
        reason = err_lines[2] if len(err_lines) == 3 else None
        if run.out is not None:
            checks.expect(transcript.startswith(run.out), case,
                          "stdout written to after a failed write: " + details)
    else:
        checks.expect(len(err_lines) == 1, case, "not one reason line on stderr: " + details)
        reason = err_lines[0] if err_lines else None
        out_lines = lines(run.out) if run.out is not None else None
        if not checks.expect(bool(out_lines), case, "exit 1 without a message: " + details):
            return None
        message = out_lines[-1]
        checks.expect(transcript.startswith(run.out[:-len(message) - 2]), case,
                      "the transcript before the message is not the usual one: " + details)
    checks.expect(message is None or message in RUN_MESSAGES, case, "unknown message: " + details)
    if message is None:
        checks.expect(run.table == new, case,
                      "only the console failed, yet the table is not new: " + details)
    else:
        check_reason(checks, reason, message, case, details, table, folder)
        if message == WRITE_FAILED:
            # After the rename, a failed flush of the directory is reported
            # while the new table is already in place.
            checks.expect(run.table in (old, new), case,
                          "the table is neither old nor new: " + details)
        else:
            checks.expect(run.table == old, case, "a failed run changed the table: " + details)
    checks.expect(run.extras == [], case, "files left behind: " + details)
    return Outcome(message, reason)


def expect_failure(checks, run, case, reference, message, reason, **where):
    """Checks a run that must fail with `message` and the reason line
    `reason`, besides the promise."""
    outcome = check_outcome(checks, run, case, reference, **where)
    checks.expect(outcome == Outcome(message, reason), case,
                  f"expected {message!r} and {reason!r}: {run.describe()}")


def reference_run(checks, binary, scratch, definitions):
    """The clean run that gives the new table and the whole transcript."""
    run = run_converter(checks, binary, make_directory(scratch, definitions))
    if run.status != 0 or run.table is None or len(run.table) % 26 != 0 or run.err != b"":
        raise CleanRunFailed(run.describe())
    return run


SYSCALL_LINE = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\) += (-?\w+|\?)")


def trace_calls(log_path):
    """The (name, arguments, result) of every call in an strace log."""
    calls = []
    with open(log_path, encoding="latin-1") as log:
        for line in log:
            match = SYSCALL_LINE.match(line)
            if match:
                calls.append(match.groups())
    return calls


def strace(log_path="/dev/null", *options):
    return ["strace", "-f", "-qq", "-o", log_path] + list(options)
