#!/usr/bin/env bash
# Measures the converter against its baselines, side by side in one run:
#   1. scanning: a 256 MiB definition file, vozavav against `wc -l` (target <= 2)
#   2. a typical run: a full 420-record table, vozavav against the floor program
#      (read, write a temporary file, fsync, rename, fsync the directory, print
#      12 lines; target <= 1.2)
#   3. memory: peak resident memory on the 256 MiB file less that on an empty
#      file (target <= 1 MiB)
# Ratios are of medians over several runs, with a warm page cache.
#
# Usage: bench/run.sh [FLOOR_C]   FLOOR_C: the floor program's C source
#        (default: ../shared/bench/floor.c beside the project)
# Needs: hyperfine, /usr/bin/time, python3, cc (tools/install-dependencies build bench).
# Environment: RUNS (default 15), MIB (size of the large file, default 256),
#              WORK (scratch directory, default a new one under /tmp).
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
floor_source=${1:-$project/../shared/bench/floor.c}
runs=${RUNS:-15}
mebibytes=${MIB:-256}
work=${WORK:-$(mktemp -d /tmp/vozavav-bench.XXXXXX)}

for tool in hyperfine /usr/bin/time python3 cc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 2; }
done
[ -f "$floor_source" ] || { echo "bench: no floor program at $floor_source" >&2; exit 2; }

cd "$project"
cmake --preset default >/dev/null
cmake --build --preset default --target vozavav >/dev/null
vozavav=$project/build/default/vozavav
cc -O2 -o "$work/floor" "$floor_source"

mkdir -p "$work/large" "$work/typical" "$work/empty"
[ -f "$work/large/units.txt" ] || python3 "$project/bench/generate.py" large "$work/large/units.txt" "$mebibytes"
python3 "$project/bench/generate.py" typical "$work/typical/units.txt"
: >"$work/empty/units.txt"

# Prints the median of `command` over the runs, in seconds, from hyperfine's JSON.
median() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(" ".join(str(x["median"]) for x in r))' "$1"
}

echo "== 1. scanning $(du -h "$work/large/units.txt" | cut -f1) (vozavav / wc -l, target <= 2)"
(cd "$work/large" && hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/scan.json" \
  --output=null 'wc -l units.txt' "$vozavav")
read -r wc_median scan_median < <(median "$work/scan.json")

echo "== 2. typical run, 420 records (vozavav / floor, target <= 1.2)"
(cd "$work/typical" && hyperfine -N --warmup 10 --runs $((runs * 4)) --export-json "$work/typical.json" \
  --output=null "$work/floor" "$vozavav")
read -r floor_median typical_median < <(median "$work/typical.json")

echo "== 3. peak resident memory (large less empty, target <= 1024 KiB)"
peak() { (cd "$1" && /usr/bin/time -f %M "$vozavav" 2>&1 >/dev/null | tail -n 1); }
large_kib=$(peak "$work/large")
empty_kib=$(peak "$work/empty")
echo "large: $large_kib KiB, empty: $empty_kib KiB"

python3 - "$wc_median" "$scan_median" "$floor_median" "$typical_median" "$large_kib" "$empty_kib" <<'PY'
import sys
wc, scan, floor, typical, large, empty = map(float, sys.argv[1:])
print()
print(f"scanning:    {scan / wc:5.2f} x wc -l     ({scan * 1000:.1f} ms against {wc * 1000:.1f} ms; target <= 2)")
print(f"typical run: {typical / floor:5.2f} x floor     ({typical * 1000:.2f} ms against {floor * 1000:.2f} ms; target <= 1.2)")
print(f"memory:      {large - empty:+5.0f} KiB         ({large:.0f} KiB against {empty:.0f} KiB; target <= 1024)")
PY
echo "(inputs kept in $work)"
