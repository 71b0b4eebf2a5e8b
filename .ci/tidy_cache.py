#!/usr/bin/env python3
"""The files clang-tidy has passed, by what its verdict depends on.

A file's key is a hash of everything that decides clang-tidy's verdict on
it: clang-tidy's version, .clang-tidy, the arguments .ci/tidy adds, the
file's compile commands (with the source and build directories taken out,
so that every clone gets the same key) and the bytes of every file the
compiler reads for it, the file itself, the project's headers and the
system's, as the compiler lists them (-M). A key in the cache
(.ci/tidy-passed, committed) was analysed without a warning, so the same
analysis would pass again: only files whose key is not there are analysed.

  tidy_cache.py stale BUILD CACHE ARGS... -- FILE...
      prints, NUL-separated, the FILEs whose key is not in CACHE
  tidy_cache.py record BUILD CACHE ARGS... -- FILE...
      writes the FILEs' keys into CACHE (they have just passed), and drops
      the entries of files that no longer exist
ARGS are the arguments .ci/tidy gives clang-tidy besides the file. Run from
the source directory.
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys


def compile_commands(build):
    """The compile commands of each source file, by absolute path."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        commands.setdefault(os.path.realpath(entry["file"]), []).append(
            (entry["directory"], arguments))
    return commands


def dependencies(directory, arguments):
    """The files the compiler reads for one compile command: its -M list."""
    command = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if argument in ("-c", "-MD", "-MMD") or argument.startswith("-flto"):
            continue
        command.append(argument)
    result = subprocess.run(command + ["-M", "-MF", "/dev/stdout"], cwd=directory,
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit(f"tidy_cache: cannot list what {arguments[-1]} includes")
    text = result.stdout.replace("\\\n", " ")
    names = shlex.split(text.split(":", 1)[1])
    return sorted({os.path.normpath(os.path.join(directory, name)) for name in names})


def key_of(path, commands, common, source, build):
    """The hash of everything clang-tidy's verdict on `path` depends on."""
    def neutral(text):
        return text.replace(build, "<build>").replace(source, "<source>")

    # Sorted by their neutral texts, which are the same in every clone.
    parts = []
    for directory, arguments in commands:
        files = []
        for name in dependencies(directory, arguments):
            with open(name, "rb") as f:
                files.append(neutral(name) + " " + hashlib.sha256(f.read()).hexdigest())
        parts.append(neutral(" ".join([directory] + arguments)) + "\n" + "\n".join(sorted(files)))
    digest = hashlib.sha256(common)
    digest.update(neutral(path).encode())
    for part in sorted(parts):
        digest.update(part.encode() + b"\0")
    return digest.hexdigest()


def main(argv):
    if len(argv) < 4 or argv[0] not in ("stale", "record") or "--" not in argv:
        raise SystemExit(__doc__)
    mode, build, cache_path = argv[0], os.path.realpath(argv[1]), argv[2]
    split = argv.index("--")
    tidy_arguments, files = argv[3:split], argv[split + 1:]
    source = os.path.realpath(".")
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    with open(".clang-tidy", "rb") as f:
        configuration = f.read()
    common = b"\0".join([version, configuration, " ".join(tidy_arguments).encode()]) + b"\0"
    commands = compile_commands(build)

    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    key, name = line.split(maxsplit=1)
                    cache[name.strip()] = key

    keys = {}
    for name in files:
        absolute = os.path.realpath(name)
        if absolute not in commands:
            raise SystemExit(f"tidy_cache: {name} has no compile command in {build}")
        keys[name] = key_of(absolute, commands[absolute], common, source, build)

    if mode == "stale":
        sys.stdout.write("".join(name + "\0" for name in files if cache.get(name) != keys[name]))
        return
    cache.update(keys)
    cache = {name: key for name, key in cache.items() if os.path.exists(name)}
    with open(cache_path, "w", encoding="utf-8") as f:
        for name in sorted(cache):
            f.write(f"{cache[name]} {name}\n")


if __name__ == "__main__":
    main(sys.argv[1:])
