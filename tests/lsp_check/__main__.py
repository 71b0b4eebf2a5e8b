"""Runs every case: python3 -m lsp_check CHECKER EXAMPLES."""

import sys

from .cases import CASES


def main():
    checker, examples = sys.argv[1], sys.argv[2]
    failures = 0
    for case in CASES:
        try:
            case(checker, examples)
            print(f"ok   {case.__name__}", flush=True)
        except Exception as error:  # noqa: BLE001 (every failure is reported)
            failures += 1
            print(f"FAIL {case.__name__}: {error!r}"[:4000], flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
