#!/usr/bin/env python3
"""Writes the benchmark's definition files, the same bytes on every run.

  generate.py large PATH [MIB]  one category, 400 units, then comment lines,
                                indented lines and 1% wrong lines, CR LF ends,
                                up to MIB mebibytes (default 256)
  generate.py typical PATH      20 categories of 20 units: a full table
"""
import sys


def large(path, mebibytes):
    target = mebibytes * 1024 * 1024
    head = ["0 Length"] + [f"{1 + i / 1000:g} unit {i:03d}" for i in range(400)]
    # A block of 100 lines: 1 wrong, 49 comments of varied length, 50 indented.
    block = []
    for i in range(100):
        if i == 37:
            block.append("1,5 wrong decimal comma")
        elif i % 2 == 0:
            block.append("A comment that describes the definitions " + "x" * (i % 40))
        else:
            block.append("    " + f"{i}.25 indented, so ignored " + "y" * (i % 23))
    head_bytes = ("\r\n".join(head) + "\r\n").encode()
    block_bytes = ("\r\n".join(block) + "\r\n").encode()
    with open(path, "wb") as out:
        out.write(head_bytes)
        written = len(head_bytes)
        chunk = block_bytes * 1000
        while written + len(chunk) <= target:
            out.write(chunk)
            written += len(chunk)
        while written + len(block_bytes) <= target:
            out.write(block_bytes)
            written += len(block_bytes)


def typical(path):
    lines = []
    for c in range(20):
        lines.append(f"0 Category {c:02d}")
        lines += [f"{(u + 1) * 0.125 * (c + 1):g} Unit {c:02d}-{u:02d}" for u in range(20)]
    with open(path, "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode())


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "large":
        large(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 256)
    elif len(sys.argv) == 3 and sys.argv[1] == "typical":
        typical(sys.argv[2])
    else:
        sys.exit(__doc__)
