#!/usr/bin/env bash
# Measures the converter against its baselines, side by side in one run:
#   1. scanning: a 256 MiB definition file, vozavav against `wc -l` (target <= 1.25)
#   2. a typical run: a full 420-record table, vozavav against the floor program
#      (read, write a temporary file, fsync, rename, fsync the directory, print
#      12 lines; target <= 1.0), the two run alternately in pairs (bench/pairs.c)
#   3. memory: peak resident memory on the 256 MiB file less that on an empty
#      file (target <= 1 MiB)
#   4. counts that do not wobble, of a typical run of each program: its system
#      calls (strace -f -c) and page faults (/usr/bin/time -f %R, the median of
#      several runs); targets: at most 20 calls and 10 faults above the floor's
# Scanning compares medians over several runs; the typical run, the median of
# the ratios of pairs, each pair run back to back, so that a load that drifts
# over the measurement weighs on both alike. The page cache is warm.
#
# Usage: bench/run.sh [FLOOR_C]   FLOOR_C: the floor program's C source
#        (default: bench/floor.c)
# Needs: hyperfine, /usr/bin/time, strace, python3, cc (tools/install-dependencies build bench).
# Environment: RUNS (default 15), MIB (size of the large file, default 256),
#              WORK (scratch directory, default a new one under /tmp).
# The language server's re-check against the command line: bench/lsp.sh.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
floor_source=${1:-$project/bench/floor.c}
runs=${RUNS:-15}
mebibytes=${MIB:-256}
work=${WORK:-$(mktemp -d /tmp/vozavav-bench.XXXXXX)}

for tool in hyperfine /usr/bin/time strace python3 cc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 2; }
done
[ -f "$floor_source" ] || { echo "bench: no floor program at $floor_source" >&2; exit 2; }

cd "$project"
cmake --preset default >/dev/null
cmake --build --preset default --target vozavav >/dev/null
vozavav=$project/build/default/vozavav
mkdir -p "$work"
cc -O2 -o "$work/floor" "$floor_source"
cc -O2 -o "$work/pairs" "$project/bench/pairs.c"

mkdir -p "$work/large" "$work/typical" "$work/empty"
[ -f "$work/large/units.txt" ] || python3 "$project/bench/generate.py" large "$work/large/units.txt" "$mebibytes"
python3 "$project/bench/generate.py" typical "$work/typical/units.txt"
: >"$work/empty/units.txt"

# Prints the median of `command` over the runs, in seconds, from hyperfine's JSON.
median() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(" ".join(str(x["median"]) for x in r))' "$1"
}

echo "== 1. scanning $(du -h "$work/large/units.txt" | cut -f1) (vozavav / wc -l, target <= 1.25)"
(cd "$work/large" && hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/scan.json" \
  --output=null 'wc -l units.txt' "$vozavav")
read -r wc_median scan_median < <(median "$work/scan.json")

echo "== 2. typical run, 420 records (vozavav / floor, median of $((runs * 16)) pairs, target <= 1.0)"
read -r typical_ratio floor_median typical_median < <(cd "$work/typical" && "$work/pairs" $((runs * 16)) "$work/floor" "$vozavav")
echo "floor: $floor_median s, vozavav: $typical_median s (medians)"

echo "== 3. peak resident memory (large less empty, target <= 1024 KiB)"
peak() { (cd "$1" && /usr/bin/time -f %M "$vozavav" 2>&1 >/dev/null | tail -n 1); }
large_kib=$(peak "$work/large")
empty_kib=$(peak "$work/empty")
echo "large: $large_kib KiB, empty: $empty_kib KiB"

echo "== 4. system calls and page faults of a typical run (vozavav less floor, targets <= 20 and <= 10)"
# The total number of calls in strace's summary, the fourth column of its last line.
calls() { (cd "$work/typical" && strace -f -c -o "$work/strace.txt" "$1" >/dev/null && awk 'END { print $4 }' "$work/strace.txt"); }
# The median of the minor and major page faults over 15 runs.
faults() {
  (cd "$work/typical" && for _ in $(seq 15); do /usr/bin/time -f %R "$1" 2>&1 >/dev/null | tail -n 1; done) |
    sort -n | sed -n 8p
}
floor_calls=$(calls "$work/floor")
typical_calls=$(calls "$vozavav")
floor_faults=$(faults "$work/floor")
typical_faults=$(faults "$vozavav")
echo "system calls: $typical_calls against $floor_calls; page faults: $typical_faults against $floor_faults"

python3 - "$wc_median" "$scan_median" "$typical_ratio" "$floor_median" "$typical_median" "$large_kib" "$empty_kib" \
  "$typical_calls" "$floor_calls" "$typical_faults" "$floor_faults" <<'PY'
import sys
wc, scan, ratio, floor, typical, large, empty, calls, floor_calls, faults, floor_faults = map(float, sys.argv[1:])
print()
print(f"scanning:     {scan / wc:5.2f} x wc -l    ({scan * 1000:.1f} ms against {wc * 1000:.1f} ms; target <= 1.25)")
print(f"typical run:  {ratio:5.2f} x floor    (median of pairs; medians {typical * 1000:.2f} ms against {floor * 1000:.2f} ms; target <= 1.0)")
print(f"memory:       {large - empty:+5.0f} KiB        ({large:.0f} KiB against {empty:.0f} KiB; target <= 1024)")
print(f"system calls: {calls - floor_calls:+5.0f}            ({calls:.0f} against the floor's {floor_calls:.0f}; target <= +20)")
print(f"page faults:  {faults - floor_faults:+5.0f}            ({faults:.0f} against the floor's {floor_faults:.0f}; target <= +10)")
PY
echo "(inputs kept in $work)"
