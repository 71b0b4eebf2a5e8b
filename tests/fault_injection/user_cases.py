"""The converter among the files of two users: links and files that one user
plants in a shared directory for another to follow or write, the owner,
group and access control list a replaced table keeps (also where a sandbox
refuses the calls that keep them), and directories that may be written but
not read. Needs root, to make the users (useradd) and to run the converter
as them (setpriv)."""

import errno
import itertools
import os
import pwd
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

from .runner import (INPUT_NOT_FOUND, OUTPUT_NOT_CREATED, RUN_TIMEOUT, SCENARIOS, Unavailable,
                     extras_in, lines, reference_run, run_converter)
from .environment_cases import snapshot

PERMISSION_DENIED = b"vozavav: vara.uni: Permission denied"
OLD = b"an older table\n"
LOCKED = (1, 10)  # useradd and userdel: the password or group file is locked by another


def find_tool(name):
    """The path of a tool that may live in an sbin directory outside PATH."""
    found = shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    if found is None:
        raise Unavailable(f"{name} is not installed")
    return found


def retry_locked(command, what):
    for _ in range(100):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode not in LOCKED:
            return done
        time.sleep(0.1)
    output = done.stdout.decode(errors="replace").strip()
    raise Unavailable(f"{what}: the password file stays locked: {output}")


class Users:
    """Two users made for the checks, each with a group of their own, and
    removed again at the end; a user that cannot be removed is a failure
    counted in `checks`."""

    def __init__(self, checks):
        if os.geteuid() != 0:
            raise Unavailable("only root can make the second user these checks need")
        self.useradd = find_tool("useradd")
        self.userdel = find_tool("userdel")
        self.setpriv = find_tool("setpriv")
        self.checks = checks
        self.made = []

    def __enter__(self):
        self.a = self.add(f"vozavav-a{os.getpid()}")
        self.b = self.add(f"vozavav-b{os.getpid()}")
        return self

    def __exit__(self, *failure):
        for name in self.made:
            removed = retry_locked([self.userdel, name], "userdel " + name)
            output = removed.stdout.decode(errors="replace").strip()
            self.checks.expect(removed.returncode == 0, "users",
                               f"cannot remove the user {name}: {output}")

    def add(self, name):
        command = [self.useradd, "--no-create-home", "--user-group", "--shell",
                   "/usr/sbin/nologin", name]
        made = retry_locked(command, "useradd " + name)
        if made.returncode != 0:
            output = made.stdout.decode(errors="replace").strip()
            raise Unavailable(f"useradd cannot make the user {name}: {output}")
        self.made.append(name)
        return pwd.getpwnam(name)

    def running_as(self, user, *groups):
        """The prefix that runs a command as `user`, belonging to `groups`
        besides their own."""
        group_option = ("--groups=" + ",".join(str(group) for group in groups)
                        if groups else "--clear-groups")
        return [self.setpriv, f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                group_option, "--"]


def make_file(path, owner, mode, contents=OLD):
    with open(path, "wb") as made:
        made.write(contents)
    os.chown(path, owner.pw_uid, owner.pw_gid)
    os.chmod(path, mode)


def make_folder(parent, owner, mode):
    folder = tempfile.mkdtemp(dir=parent)
    os.chown(folder, owner.pw_uid, owner.pw_gid)
    os.chmod(folder, mode)
    return folder


def make_link(target, path, owner):
    os.symlink(target, path)
    os.lchown(path, owner.pw_uid, owner.pw_gid)


def check_planted_links(checks, binary, users, base, reference):
    """A link in a sticky directory anyone may write to is followed only if
    it belongs to the user running the converter or to the directory's
    owner, as Linux's fs.protected_symlinks would have it: so another user
    can neither overwrite nor create a file through it."""
    a, b = users.a, users.b
    root = pwd.getpwuid(0)
    refused = (OUTPUT_NOT_CREATED, PERMISSION_DENIED)
    cases = [
        # (why, who runs, the directory's owner and mode, the link's owner,
        # the link leads to a file (or nowhere), refused or not)
        ("B follows A's link in a shared sticky directory", b, root, 0o1777, a, True, refused),
        ("B follows A's dangling link in a shared sticky directory", b, root, 0o1777, a, False,
         refused),
        ("root follows A's link in a shared sticky directory", root, root, 0o1777, a, True,
         refused),
        ("B follows a link of their own in a shared sticky directory", b, root, 0o1777, b, True,
         None),
        ("B follows the link of the sticky directory's owner", b, a, 0o1777, a, True, None),
        ("B follows A's link in a directory that is not sticky", b, root, 0o777, a, True, None),
        ("root follows A's link in a sticky directory only its owner may write", root, root,
         0o1755, a, True, None),
        ("B follows A's link, the table of B's link, in a sticky directory", b, root, 0o1777,
         "chain", True, refused),
    ]
    for why, runner, folder_owner, folder_mode, link_owner, target_exists, expected in cases:
        home = make_folder(base, b, 0o700)  # B's own files
        victim = os.path.join(home, "precious")
        if target_exists:
            make_file(victim, b, 0o600, b"precious")
        shared = make_folder(base, folder_owner, folder_mode)
        make_file(os.path.join(shared, "units.txt"), a, 0o644, SCENARIOS["small"])
        if link_owner == "chain":
            # B's own link leads to A's link in another sticky directory,
            # which the reason then names.
            planted = os.path.join(tempfile.mkdtemp(dir=base), "planted")
            os.chmod(os.path.dirname(planted), 0o1777)
            make_link(victim, planted, a)
            make_link(planted, os.path.join(shared, "vara.uni"), b)
            expected = (OUTPUT_NOT_CREATED,
                        b"vozavav: " + planted.encode() + b": Permission denied")
        else:
            make_link(victim, os.path.join(shared, "vara.uni"), link_owner)
        before = (snapshot(shared), snapshot(home))
        prefix = [] if runner is root else users.running_as(runner)
        run = run_converter(checks, binary, shared, prefix)
        after = (snapshot(shared), snapshot(home))
        if expected is not None:
            message, reason = expected
            checks.expect(run.status == 1 and lines(run.out)[-1:] == [message]
                          and run.err == reason + b"\r\n", why,
                          f"expected {message!r} and {reason!r}: {run.describe()}")
            checks.expect(after == before, why, f"the files changed: {after!r}")
        else:
            checks.expect(run.status == 0 and run.out == reference.out and run.err == b"", why,
                          "failed: " + run.describe())
            before[1]["precious"] = ("file", reference.table)
            checks.expect(after == before, why,
                          f"not just the file linked to replaced: {after!r}")


def check_planted_directory_links(checks, binary, users, base, reference):
    """The same rule holds for every link on the way to the table, not only
    the last: a link of one's own that leads through another user's link in
    a shared sticky directory stops there, even where the kernel itself
    would follow it (fs.protected_symlinks=0)."""
    a, b = users.a, users.b
    root = pwd.getpwuid(0)
    cases = [
        # (why, who runs, the owner of the link to a directory in the shared
        # sticky directory, the victim exists, the table's link is absolute)
        ("B's link leads through A's link to a directory", b, a, True, True, False),
        ("B's relative link leads through A's link to a directory", b, a, True, False, False),
        ("B's link leads through A's link to a directory with no table", b, a, False, True,
         False),
        ("root's link leads through A's link to a directory", root, a, True, True, False),
        ("B's link leads through a link of B's own to a directory", b, b, True, True, True),
    ]
    for why, runner, planter, victim_exists, absolute, followed in cases:
        home = make_folder(base, b, 0o700)  # B's own files
        if victim_exists:
            make_file(os.path.join(home, "vara.uni"), b, 0o600, b"precious")
        shared = make_folder(base, root, 0o1777)
        planted = os.path.join(shared, "d")
        make_link(home, planted, planter)
        work = make_folder(base, runner, 0o755)
        make_file(os.path.join(work, "units.txt"), runner, 0o644, SCENARIOS["small"])
        through = planted if absolute else os.path.relpath(planted, work)
        make_link(os.path.join(through, "vara.uni"), os.path.join(work, "vara.uni"), runner)
        before = (snapshot(work), snapshot(home))
        prefix = [] if runner is root else users.running_as(runner)
        run = run_converter(checks, binary, work, prefix)
        after = (snapshot(work), snapshot(home))
        if followed:
            checks.expect(run.status == 0 and run.out == reference.out and run.err == b"", why,
                          "failed: " + run.describe())
            before[1]["vara.uni"] = ("file", reference.table)
            checks.expect(after == before, why,
                          f"not just the file linked to replaced: {after!r}")
        else:
            reason = b"vozavav: " + through.encode() + b": Permission denied\r\n"
            checks.expect(run.status == 1 and lines(run.out)[-1:] == [OUTPUT_NOT_CREATED]
                          and run.err == reason, why,
                          f"expected {OUTPUT_NOT_CREATED!r} and {reason!r}: {run.describe()}")
            checks.expect(after == before, why, f"the files changed: {after!r}")


def check_sticky_replacement(checks, binary, users, base, reference):
    """A file that may be written but belongs to another user cannot be
    renamed over in a sticky directory that is not ours either: the run
    says so before writing anything, as for any table it cannot replace."""
    a, b = users.a, users.b
    root = pwd.getpwuid(0)
    refused = b"vozavav: vara.uni: Operation not permitted"
    # In one that anyone may write to, a file that belongs neither to the
    # runner nor to the directory's owner is refused as a planted link is.
    planted = b"vozavav: vara.uni: Permission denied"
    cases = [
        # (why, who runs, the directory's owner and mode, the failure or None)
        ("B replaces A's table in root's sticky directory", b, root, 0o1777, planted),
        ("B replaces A's table in A's sticky directory", b, a, 0o1777, refused),
        ("B replaces A's table in B's own sticky directory", b, b, 0o1777, planted),
        ("root replaces A's table in a sticky directory", root, b, 0o1777, planted),
        ("root replaces A's table in A's sticky directory", root, a, 0o1777, None),
        ("B replaces A's table in root's sticky directory of B's group", b, root, 0o1770,
         refused),
        ("B replaces A's table in B's own sticky directory of mode 1770", b, b, 0o1770, None),
        ("root replaces A's table in a sticky directory of B's group", root, root, 0o1770, None),
        ("B replaces A's table in a directory that is not sticky", b, root, 0o777, None),
    ]
    for why, runner, folder_owner, folder_mode, expected in cases:
        directory = make_folder(base, folder_owner, folder_mode)
        # B may write to a directory of mode 1770 through its group.
        os.chown(directory, -1, b.pw_gid)
        make_file(os.path.join(directory, "units.txt"), a, 0o644, SCENARIOS["small"])
        make_file(os.path.join(directory, "vara.uni"), a, 0o666)
        prefix = [] if runner is root else users.running_as(runner)
        run = run_converter(checks, binary, directory, prefix)
        if expected is None:
            checks.expect(run.status == 0 and run.out == reference.out
                          and run.err == owner_note(runner, a)
                          and run.table == reference.table and run.extras == [], why,
                          "failed: " + run.describe())
        else:
            checks.expect(run.status == 1 and lines(run.out)[-1:] == [OUTPUT_NOT_CREATED]
                          and run.err == expected + b"\r\n" and run.table == OLD
                          and run.extras == [], why,
                          f"expected {OUTPUT_NOT_CREATED!r} and {expected!r}: {run.describe()}")


def owner_note(runner, owner, program="vozavav", name=b"vara.uni", end=b"\r\n"):
    """What `program` says when `runner` replaces `owner`'s file `name`:
    that the owner is not kept, unless it is the runner or root runs."""
    if runner.pw_uid in (0, owner.pw_uid):
        return b""
    return (program.encode() + b": cannot keep the owner of " + name
            + b": Operation not permitted" + end)


def owner_of(path):
    status = os.stat(path)
    return status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)


def check_ownership(checks, binary, users, base, reference):
    """The new table gets the old one's owner and group where the system
    allows it: root may give both, another user a group they belong to.
    Set-user-ID and set-group-ID bits are never handed on; every other
    permission bit is."""
    a, b = users.a, users.b
    root = pwd.getpwuid(0)
    cases = [
        # (why, who runs (and their further group), the directory's owner,
        # the table's owner, group and mode, and the new table's)
        ("root replaces B's table", root, None, b, b, b, 0o640, (b, b, 0o640)),
        ("root replaces B's set-user-ID table", root, None, b, b, b, 0o4755, (b, b, 0o755)),
        ("B, in A's group, replaces A's table", b, a, b, a, a, 0o664, (b, a, 0o664)),
        ("B, in A's group, replaces A's set-group-ID table", b, a, b, a, a, 0o2775,
         (b, a, 0o775)),
        # A group that cannot be kept gets no permission at all, rather than
        # the old group's.
        ("B replaces A's table, not in A's group", b, None, b, a, a, 0o666, (b, b, 0o606)),
        ("A replaces their own table of B's group, not in B's group", a, None, a, a, b, 0o660,
         (a, a, 0o600)),
        # Nor does anyone else get what the old bits refused them: the old
        # group's members, and the old owner, count as everyone else now.
        ("B replaces A's table of mode 0606 and root's group", b, None, b, a, root, 0o606,
         (b, b, 0o600)),
        ("B replaces A's table of mode 0066", b, None, b, a, a, 0o066, (b, b, 0o000)),
        ("B, in A's group, replaces A's table of mode 0066", b, a, b, a, a, 0o066,
         (b, a, 0o060)),
    ]
    for why, runner, group, folder_owner, owner, table_group, mode, expected in cases:
        directory = make_folder(base, folder_owner, 0o755)
        make_file(os.path.join(directory, "units.txt"), folder_owner, 0o644, SCENARIOS["small"])
        table = os.path.join(directory, "vara.uni")
        make_file(table, owner, mode)
        os.chown(table, owner.pw_uid, table_group.pw_gid)
        os.chmod(table, mode)  # chown clears the set-ID bits
        prefix = []
        if runner is not root:
            prefix = users.running_as(runner, *([group.pw_gid] if group else []))
        run = run_converter(checks, binary, directory, prefix)
        want = (expected[0].pw_uid, expected[1].pw_gid, expected[2])
        got = owner_of(table)
        checks.expect(run.status == 0 and run.table == reference.table
                      and run.err == owner_note(runner, owner) and run.extras == [], why,
                      "failed: " + run.describe())
        checks.expect(got == want, why,
                      f"the new table has owner {got[0]}, group {got[1]}, mode {got[2]:o}; "
                      f"want {want[0]}, {want[1]}, {want[2]:o}")


ACL_NAME = "system.posix_acl_access"


def acl_bytes(*entries):
    """An access control list as its extended attribute holds it."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


def build_older_kernel(base):
    """A library that, preloaded, makes the converter run as on a kernel
    without getxattrat, so that the list is read the older way."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "no_getxattrat.c")
    library = os.path.join(base, "no_getxattrat.so")
    compiler = find_tool("cc")
    subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source, "-ldl"], check=True)
    os.chmod(library, 0o755)
    return library


def refusing(binary, *refused):
    """The prefix that runs a command with the system calls `refused`, as
    (name, error name) pairs, refused with those errors for the whole run,
    as a sandbox refuses them (refuse_calls, built beside the converter)."""
    runner = os.path.join(os.path.dirname(binary), "refuse_calls")
    return [runner] + [f"{name}:{getattr(errno, error)}" for name, error in refused] + ["--"]


def run_fix_in(checks, binary, directory, prefix=()):
    """Runs `vozavav-check --fix units.txt` in `directory`, with `prefix`
    before it."""
    checker = os.path.join(os.path.dirname(binary), "vozavav-check")
    checks.runs += 1
    return subprocess.run(list(prefix) + [checker, "--fix", "units.txt"], cwd=directory,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)


# A definition file that --fix changes (a trailing blank), and what it makes
# of it.
TO_FIX = b"0 Length\r\n1 metre \r\n"
FIXED = b"0 Length\r\n1 metre\r\n"


def check_lost_owner(checks, binary, users, base, reference):
    """Where even root cannot give the new file the old one's owner (fchown
    refused, as in a container without CAP_CHOWN), the new file is root's,
    with no more permissions than the old group and owner had, and one line
    on standard error says that the owner is not kept; the run succeeds."""
    b = users.b
    root = pwd.getpwuid(0)
    prefix = refusing(binary, ("fchown", "EPERM"))
    why = "root replaces B's table, fchown refused"
    directory = make_folder(base, root, 0o755)
    make_file(os.path.join(directory, "units.txt"), root, 0o644, SCENARIOS["small"])
    table = os.path.join(directory, "vara.uni")
    make_file(table, b, 0o664)
    run = run_converter(checks, binary, directory, prefix)
    note = b"vozavav: cannot keep the owner of vara.uni: Operation not permitted\r\n"
    checks.expect(run.status == 0 and run.out == reference.out and run.table == reference.table
                  and run.err == note and run.extras == [], why, "failed: " + run.describe())
    checks.expect(owner_of(table) == (0, 0, 0o604), why,
                  f"the new table has owner, group and mode {owner_of(table)!r}")

    why = "root fixes B's definitions, fchown refused"
    make_file(os.path.join(directory, "units.txt"), b, 0o664, TO_FIX)
    fixed = run_fix_in(checks, binary, directory, prefix)
    note = b"vozavav-check: cannot keep the owner of units.txt: Operation not permitted\n"
    checks.expect(fixed.returncode == 0 and fixed.stderr == note, why,
                  f"status {fixed.returncode}, stderr {fixed.stderr!r}")
    checks.expect(owner_of(os.path.join(directory, "units.txt")) == (0, 0, 0o604), why,
                  f"the fixed file has {owner_of(os.path.join(directory, 'units.txt'))!r}")


def check_planted_definitions(checks, binary, users, base):
    """--fix replaces the definition file as the converter its table: one
    that another user planted in a shared sticky directory is refused, and
    left as it was, so root's fixes never land in a file its planter keeps;
    one of the directory's owner is fixed."""
    a = users.a
    root = pwd.getpwuid(0)
    cases = [
        # (why, the directory's owner, the status and standard error)
        ("root fixes A's planted units.txt", root,
         2, b"vozavav-check: units.txt: Permission denied\n"),
        ("root fixes A's units.txt in A's sticky directory", a, 0, b""),
    ]
    for why, folder_owner, status, err in cases:
        directory = make_folder(base, folder_owner, 0o1777)
        definitions = os.path.join(directory, "units.txt")
        make_file(definitions, a, 0o666, TO_FIX)
        fixed = run_fix_in(checks, binary, directory)
        with open(definitions, "rb") as after:
            contents = after.read()
        checks.expect(fixed.returncode == status and fixed.stderr == err
                      and contents == (FIXED if status == 0 else TO_FIX)
                      and extras_in(directory) == [], why,
                      f"status {fixed.returncode}, stderr {fixed.stderr!r}, file {contents!r}")


def make_table_with_list(directory, owner, group, acl, linked):
    """Makes the old table, of `owner` and `group`, with the list `acl`: as
    vara.uni, or, if `linked`, as tables/real.uni, which vara.uni links to.
    Returns its path, and its name as the converter names it."""
    name = "vara.uni"
    if linked:
        name = "tables/real.uni"
        os.mkdir(os.path.join(directory, "tables"))
        os.chown(os.path.join(directory, "tables"), owner.pw_uid, owner.pw_gid)
        make_link(name, os.path.join(directory, "vara.uni"), owner)
    table = os.path.join(directory, name)
    make_file(table, owner, 0o640)
    os.chown(table, owner.pw_uid, group.pw_gid)
    try:
        os.setxattr(table, ACL_NAME, acl)
    except OSError as refused:
        raise Unavailable(f"the scratch file system keeps no access control lists: {refused}")
    return table, name.encode()


def list_of(table):
    return os.getxattr(table, ACL_NAME) if ACL_NAME in os.listxattr(table) else b""


def check_access_control_lists(checks, binary, users, base, reference):
    """The new table keeps the old one's access control list; where the
    group cannot be kept, the list's entry for the file's own group gives
    nothing, every other entry stays, and everyone else gets no more than
    that group had. Both on this kernel and as on one without getxattrat or
    in a sandbox that refuses it, where the list is read the older way: by
    the table's name, or through /proc for a table elsewhere."""
    a, b = users.a, users.b
    older_kernel = ["env", "LD_PRELOAD=" + build_older_kernel(base)]
    undefined = 0xFFFFFFFF

    def acl(own_group, other=0):
        # Owner rw-, the file's own group as given, group A r--, mask r--.
        return acl_bytes((0x01, 6, undefined), (0x04, own_group, undefined),
                         (0x08, 4, a.pw_gid), (0x10, 4, undefined), (0x20, other, undefined))

    cases = [
        # (why, who runs, the old list, the new list)
        ("root replaces B's table with a list", pwd.getpwuid(0), acl(4), acl(4)),
        ("B replaces their table of A's group, not in it", b, acl(4), acl(0)),
        ("B replaces their table of A's group, not in it, that others may read", b,
         acl(0, 4), acl(0, 0)),
    ]
    ways = [
        # (how, what runs the converter, the table is elsewhere)
        ("", [], False),
        (", on an older kernel", older_kernel, False),
        (", getxattrat refused", refusing(binary, ("getxattrat", "EPERM")), False),
        (", elsewhere, on an older kernel", older_kernel, True),
        (", elsewhere, getxattrat refused", refusing(binary, ("getxattrat", "EPERM")), True),
    ]
    for (why, runner, old, new), (how, sandbox, linked) in itertools.product(cases, ways):
        why += how
        directory = make_folder(base, b, 0o755)
        make_file(os.path.join(directory, "units.txt"), b, 0o644, SCENARIOS["small"])
        table, _ = make_table_with_list(directory, b, a, old, linked)  # A's group
        # The library is preloaded into setpriv too, which passes it on: a
        # program between setpriv and the converter could not start it from
        # where only setpriv's privileges reach.
        prefix = sandbox + ([] if runner.pw_uid == 0 else users.running_as(runner))
        run = run_converter(checks, binary, directory, prefix)
        checks.expect(run.status == 0 and run.table == reference.table and run.err == b""
                      and run.extras == ([] if not linked else ["tables"]), why,
                      "failed: " + run.describe())
        got = list_of(table)
        checks.expect(got == new, why, f"the new table's list is {got.hex()}, not {new.hex()}")


def check_lost_access_control_lists(checks, binary, users, base, reference):
    """A list that the old table has, or may have, but that cannot be read
    or given to the new table leaves the new table open to its owner alone,
    with one line on standard error that says so, and the run succeeds: the
    permission bits would give the group the list's mask. The kernel's words
    for "no list" (ENODATA, EOPNOTSUPP) from a getxattrat a sandbox refuses
    are checked with the older call, which finds the list."""
    a, b = users.a, users.b
    undefined = 0xFFFFFFFF
    # Owner rw-, A rw-, the file's own group nothing, mask rw-: mode 0660.
    acl = acl_bytes((0x01, 6, undefined), (0x02, 6, a.pw_uid), (0x04, 0, undefined),
                    (0x10, 6, undefined), (0x20, 0, undefined))
    cases = [
        # (why, the calls refused, the table is elsewhere, the error the
        # line on standard error gives, or None when the list is kept)
        ("getxattrat says there is none", [("getxattrat", "ENODATA")], False, None),
        ("getxattrat says none is kept", [("getxattrat", "EOPNOTSUPP")], False, None),
        ("getxattrat says there is none, elsewhere", [("getxattrat", "ENODATA")], True, None),
        ("getxattrat interrupted", [("getxattrat", "EINTR")], False, "EINTR"),
        ("getxattrat failing", [("getxattrat", "EIO")], False, "EIO"),
        ("getxattrat out of memory", [("getxattrat", "ENOMEM")], False, "ENOMEM"),
        ("getxattrat denied", [("getxattrat", "EACCES")], False, "EACCES"),
        ("no getxattrat, lgetxattr failing", [("getxattrat", "ENOSYS"), ("lgetxattr", "EIO")],
         False, "EIO"),
        ("no getxattrat and no /proc, elsewhere",
         [("getxattrat", "ENOSYS"), ("lgetxattr", "ENOENT")], True, "ENOENT"),
        ("fsetxattr failing", [("fsetxattr", "EIO")], False, "EIO"),
        ("fsetxattr unsupported", [("fsetxattr", "EOPNOTSUPP")], False, "EOPNOTSUPP"),
    ]
    for why, refused, linked, error in cases:
        directory = make_folder(base, b, 0o755)
        make_file(os.path.join(directory, "units.txt"), b, 0o644, SCENARIOS["small"])
        table, name = make_table_with_list(directory, b, b, acl, linked)
        run = run_converter(checks, binary, directory, refusing(binary, *refused))
        checks.expect(run.status == 0 and run.table == reference.table, why,
                      "failed: " + run.describe())
        if error is None:
            checks.expect(run.err == b"" and list_of(table) == acl, why,
                          f"the list is not kept: {list_of(table).hex()}, {run.describe()}")
            continue
        reason = os.strerror(getattr(errno, error)).encode()
        note = (b"vozavav: cannot keep the access control list of " + name
                + b", which is now open to its owner alone: " + reason + b"\r\n")
        checks.expect(run.err == note, why, f"not {note!r}: {run.describe()}")
        checks.expect(list_of(table) == b"" and owner_of(table) == (b.pw_uid, b.pw_gid, 0o600),
                      why, f"open to more than its owner: {owner_of(table)!r}, "
                      f"list {list_of(table).hex()}")

    why = "--fix, getxattrat failing"
    directory = make_folder(base, b, 0o755)
    definitions = os.path.join(directory, "units.txt")
    make_file(definitions, b, 0o640, TO_FIX)
    os.setxattr(definitions, ACL_NAME, acl)
    fixed = run_fix_in(checks, binary, directory, refusing(binary, ("getxattrat", "EIO")))
    note = (b"vozavav-check: cannot keep the access control list of units.txt, which is now "
            b"open to its owner alone: Input/output error\n")
    checks.expect(fixed.returncode == 0 and fixed.stderr == note, why,
                  f"status {fixed.returncode}, stderr {fixed.stderr!r}")
    checks.expect(list_of(definitions) == b"" and owner_of(definitions)[2] == 0o600, why,
                  f"open to more than its owner: {owner_of(definitions)!r}")


def check_planted_input(checks, binary, users, base, reference):
    """units.txt is read under the rule that the table is written under: a
    link another user planted in a shared sticky directory is not followed,
    so root cannot be made to copy a file only root may read into a table
    that anyone may read. A link of one's own is followed."""
    a, b = users.a, users.b
    root = pwd.getpwuid(0)
    cases = [
        # (why, who runs, the link's owner, refused)
        ("root reads A's planted units.txt", root, a, True),
        ("B reads A's planted units.txt", b, a, True),
        ("B reads a units.txt link of their own", b, b, False),
    ]
    for why, runner, planter, refused in cases:
        secret = make_folder(base, runner, 0o700)
        make_file(os.path.join(secret, "definitions"), runner, 0o600, SCENARIOS["small"])
        shared = make_folder(base, root, 0o1777)
        make_link(os.path.join(secret, "definitions"), os.path.join(shared, "units.txt"), planter)
        make_file(os.path.join(shared, "vara.uni"), runner, 0o644)
        before = snapshot(shared)
        prefix = [] if runner is root else users.running_as(runner)
        run = run_converter(checks, binary, shared, prefix)
        if refused:
            reason = b"vozavav: units.txt: Permission denied\r\n"
            checks.expect(run.status == 1 and lines(run.out)[-1:] == [INPUT_NOT_FOUND]
                          and run.err == reason and snapshot(shared) == before, why,
                          f"expected {INPUT_NOT_FOUND!r} and {reason!r}: {run.describe()}")
        else:
            checks.expect(run.status == 0 and run.out == reference.out and run.err == b""
                          and run.table == reference.table, why, "failed: " + run.describe())


# Root's private definitions, and a file of A's of the same shape: each has
# a blank to fix after its name, which a check quotes.
SECRET = b"0 Length\r\n1 classified \r\n"
SECRET_MARK = b"classified"
OWN = b"0 Length\r\n1 ownunits12 \r\n"


def tools_beside(binary):
    folder = os.path.dirname(binary)
    return os.path.join(folder, "vozavav-check"), os.path.join(folder, "vozavav-dump")


def check_directory_links_read(checks, binary, users, base):
    """Every program reads under the rule it writes under, among the
    directories too: as root, a path through A's link to root's private
    directory, in a shared sticky directory, is refused in every mode, where
    the kernel itself would follow it (fs.protected_symlinks=0), so that no
    output shows the secret and the secret stays as it was. A link of root's
    own in the same place is followed: the secret then shows. The converter
    reads and writes only in the current directory, where it meets such a
    path only through a link of units.txt (or of vara.uni: see
    check_planted_directory_links)."""
    a = users.a
    root = pwd.getpwuid(0)
    check, dump = tools_beside(binary)
    secret = make_folder(base, root, 0o700)
    make_file(os.path.join(secret, "units.txt"), root, 0o600, SECRET)
    subprocess.run([binary], cwd=secret, stdout=subprocess.DEVNULL, check=True)
    shared = make_folder(base, root, 0o1777)
    make_link(secret, os.path.join(shared, "planted"), a)
    make_link(secret, os.path.join(shared, "own"), root)
    cases = [
        # (why, the command given the link's path, the exit status when refused)
        ("vozavav-dump FILE", lambda link: [dump, link + "/vara.uni"], 1),
        ("vozavav-check FILE", lambda link: [check, link + "/units.txt"], 2),
        ("vozavav-check --diff", lambda link: [check, "--diff", link + "/units.txt"], 2),
        ("vozavav-check --format=sarif",
         lambda link: [check, "--format=sarif", link + "/units.txt"], 2),
        ("vozavav-check --fix", lambda link: [check, "--fix", link + "/units.txt"], 2),
        ("vozavav, units.txt a link through it", None, 1),
    ]
    for why, command, status in cases:
        for planter in ("planted", "own"):
            case = f"{why}, through {'A' if planter == 'planted' else 'root'}'s link"
            link = os.path.join(shared, planter)
            before = snapshot(secret)
            work = make_folder(base, root, 0o755)
            if command is None:
                make_link(os.path.join(link, "units.txt"), os.path.join(work, "units.txt"), root)
                make_file(os.path.join(work, "vara.uni"), root, 0o644)
                run = subprocess.run([binary], cwd=work, capture_output=True, timeout=30)
                with open(os.path.join(work, "vara.uni"), "rb") as table:
                    shown = run.stdout + run.stderr + table.read()
                expected = (run.stdout.endswith(INPUT_NOT_FOUND + b"\r\n")
                            and run.stderr == b"vozavav: units.txt: Permission denied\r\n")
            else:
                run = subprocess.run(command(link), cwd=work, capture_output=True, timeout=30)
                shown = run.stdout + run.stderr
                tool, path = command(link)[0], command(link)[-1]
                expected = run.stderr == (f"{os.path.basename(tool)}: {path}: "
                                          "Permission denied\n").encode()
            if planter == "planted":
                checks.expect(run.returncode == status and expected, case,
                              f"not refused: status {run.returncode}, {run.stderr!r}")
                at = shown.find(SECRET_MARK)
                checks.expect(at < 0, case,
                              f"the secret shows: {shown[max(at - 100, 0):at + 100]!r}")
                checks.expect(snapshot(secret) == before, case, "the secret changed")
            else:
                # Followed: the secret shows, or --fix fixed it.
                checks.expect(SECRET_MARK in shown or snapshot(secret) != before, case,
                              f"not followed: status {run.returncode}, {run.stderr!r}")
                make_file(os.path.join(secret, "units.txt"), root, 0o600, SECRET)


# Run by A: swaps two names in a directory with renameat2(RENAME_EXCHANGE)
# (system call 316 on x86-64, which Python's os module does not offer) as
# fast as it can, for a number of seconds, then prints how many swaps
# succeeded and how many failed.
EXCHANGER = """
import ctypes, os, sys, time
call = ctypes.CDLL(None, use_errno=True).syscall
folder = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
first, second = sys.argv[2].encode(), sys.argv[3].encode()
end = time.monotonic() + float(sys.argv[4])
done = failed = 0
while time.monotonic() < end:
    for _ in range(1000):
        if call(316, folder, first, folder, second, 2) == 0:
            done += 1
        else:
            failed += 1
print(done, failed)
"""
RACE_SECONDS = 10


def protected_symlinks():
    try:
        with open("/proc/sys/fs/protected_symlinks") as setting:
            return setting.read().strip()
    except OSError:
        return "unknown"


def check_fix_race(checks, binary, users, base):
    """--fix reads the file it replaces through the one directory it walked
    to. A swaps, in a shared sticky directory, their link to root's private
    directory with a directory of their own, as fast as they can, while root
    runs vozavav-check --fix through that name again and again: root's
    private definitions never end up in A's file, and stay as they were."""
    a = users.a
    root = pwd.getpwuid(0)
    setting = protected_symlinks()
    if setting != "0":
        print(f"note: fs.protected_symlinks is {setting} here: the kernel too refuses A's link, "
              "so the race below shows less")
    check, _ = tools_beside(binary)
    secret = make_folder(base, root, 0o700)
    make_file(os.path.join(secret, "units.txt"), root, 0o600, SECRET)
    shared = make_folder(base, root, 0o1777)
    own = os.path.join(shared, "own")
    os.mkdir(own)
    os.chown(own, a.pw_uid, a.pw_gid)
    make_file(os.path.join(own, "units.txt"), a, 0o644, OWN)
    make_link(secret, os.path.join(shared, "x"), a)
    # A's directory wherever its name goes.
    own_fd = os.open(own, os.O_RDONLY | os.O_DIRECTORY)
    swapper = subprocess.Popen(users.running_as(a) + [sys.executable, "-I", "-c", EXCHANGER,
                                                      shared, "x", "own", str(RACE_SECONDS)],
                               cwd=shared, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    runs = leaks = 0
    try:
        while swapper.poll() is None:
            subprocess.run([check, "--fix", os.path.join(shared, "x", "units.txt")],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
            runs += 1
            with open(os.open("units.txt", os.O_RDWR, dir_fd=own_fd), "r+b") as mine:
                if SECRET_MARK in mine.read():
                    leaks += 1
                mine.seek(0)
                mine.truncate()
                mine.write(OWN)  # to be fixed again
    finally:
        swapped = swapper.communicate(timeout=RACE_SECONDS + 30)[0].decode(errors="replace")
        os.close(own_fd)
    with open(os.path.join(secret, "units.txt"), "rb") as kept:
        secret_changed = kept.read() != SECRET
    fields = swapped.split()
    made = " and ".join(f"{count} {what}" for count, what in zip(fields, ("swaps", "failed")))
    print(f"--fix race: {runs} runs while A made {made or 'no swaps'}: {leaks} leaks, "
          f"root's definitions {'changed' if secret_changed else 'unchanged'}")
    checks.runs += runs
    checks.expect(swapper.returncode == 0 and len(fields) == 2 and int(fields[0]) > 0,
                  "--fix race", f"A's swaps did not run: {swapped!r}")
    checks.expect(runs >= 10, "--fix race", f"only {runs} runs")
    checks.expect(leaks == 0, "--fix race", f"root's definitions were written into A's file "
                  f"in {leaks} of {runs} runs")
    checks.expect(not secret_changed, "--fix race", "root's definitions changed")


def check_unreadable_directories(checks, binary, users, base, reference):
    """A directory that may be written but not read still gets its table
    (though it cannot be flushed); one that forbids making files fails, and
    says why."""
    a, b = users.a, users.b
    cannot_create = b"vozavav: cannot create a temporary file in .: Permission denied"
    cases = [
        # (why, the directory's owner and mode, the old table's owner and
        # mode, the failure or None)
        ("B's own directory of mode 0300", b, 0o300, b, 0o644, None),
        ("A's directory of mode 0333", a, 0o333, a, 0o666, None),
        ("A's directory of mode 0555", a, 0o555, a, 0o666, (OUTPUT_NOT_CREATED, cannot_create)),
    ]
    for why, folder_owner, folder_mode, owner, mode, expected in cases:
        directory = make_folder(base, folder_owner, 0o700)
        make_file(os.path.join(directory, "units.txt"), b, 0o644, SCENARIOS["small"])
        make_file(os.path.join(directory, "vara.uni"), owner, mode)
        os.chmod(directory, folder_mode)
        run = run_converter(checks, binary, directory, users.running_as(b))
        if expected is None:
            checks.expect(run.status == 0 and run.out == reference.out
                          and run.err == owner_note(b, owner)
                          and run.table == reference.table and run.extras == [], why,
                          "failed: " + run.describe())
        else:
            message, reason = expected
            checks.expect(run.status == 1 and lines(run.out)[-1:] == [message]
                          and run.err == reason + b"\r\n" and run.table == OLD
                          and run.extras == [], why,
                          f"expected {message!r} and {reason!r}: {run.describe()}")


def run_users(checks, binary, scratch):
    reference = reference_run(checks, binary, scratch, SCENARIOS["small"])
    with Users(checks) as users:
        # Every user may pass through the scratch directories to their own.
        os.chmod(scratch, 0o711)
        base = tempfile.mkdtemp(dir=scratch)
        os.chmod(base, 0o711)
        check_planted_links(checks, binary, users, base, reference)
        check_planted_directory_links(checks, binary, users, base, reference)
        check_sticky_replacement(checks, binary, users, base, reference)
        check_ownership(checks, binary, users, base, reference)
        check_lost_owner(checks, binary, users, base, reference)
        check_planted_definitions(checks, binary, users, base)
        check_access_control_lists(checks, binary, users, base, reference)
        check_lost_access_control_lists(checks, binary, users, base, reference)
        check_planted_input(checks, binary, users, base, reference)
        check_unreadable_directories(checks, binary, users, base, reference)
        check_directory_links_read(checks, binary, users, base)
        check_fix_race(checks, binary, users, base)
    print(f"ran {checks.runs} converter runs")
