#!/usr/bin/env bash
# Measures the language server's re-check against the command line, side by
# side in one run, on the typical 420-record file, a 1 MiB and a 4 MiB file
# (bench/generate.py typical and large, the same bytes every run):
#   - the server: `vozavav-check --lsp` with the file open, the time from each
#     didChange (one character of the middle line, put back by the next) to
#     its publishDiagnostics, the median of CHANGES (bench/lsp.py);
#   - the command line: `vozavav-check FILE`, the median of as many runs
#     (hyperfine -N).
# Targets: a re-check at most 0.5 x the command line on the typical file, and
# re-check times that grow in proportion to the file's size.
#
# Usage: bench/lsp.sh
# Needs: hyperfine, python3 (tools/install-dependencies build bench).
# Environment: CHANGES (default 200), WORK (scratch directory, default a new
#              one under /tmp).
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
changes=${CHANGES:-200}
work=${WORK:-$(mktemp -d /tmp/vozavav-lsp-bench.XXXXXX)}

for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 2; }
done

cd "$project"
cmake --preset default >/dev/null
cmake --build --preset default --target vozavav-check >/dev/null
checker=$project/build/default/vozavav-check
mkdir -p "$work"
python3 bench/generate.py typical "$work/typical.txt"
python3 bench/generate.py large "$work/1mib.txt" 1
python3 bench/generate.py large "$work/4mib.txt" 4

printf '%-8s %10s %14s %16s %8s\n' file bytes 're-check (ms)' 'command (ms)' ratio
for name in typical 1mib 4mib; do
  file=$work/$name.txt
  server=$(python3 bench/lsp.py "$checker" "$file" "$changes")
  # The checker exits 1 on findings: -i takes that as a run like any other.
  hyperfine -N -i --warmup 3 --runs "$changes" --output=null --style none \
    --export-json "$work/$name.json" "$checker $file" >/dev/null 2>&1
  python3 - "$name" "$(wc -c <"$file")" "$server" "$work/$name.json" <<'PY'
import json, sys
name, size, server, report = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
command = json.load(open(report))["results"][0]["median"]
print(f"{name:<8} {size:>10} {server * 1000:>14.2f} {command * 1000:>16.2f} {server / command:>8.3f}")
PY
done
echo "(target: ratio <= 0.5 on the typical file; inputs kept in $work)"
