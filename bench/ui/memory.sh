#!/bin/sh
# Peak resident memory of the programmer: starts lavron3-panel-sim and the
# built lavron3 (offscreen) in a scratch folder, lets it poll for SECONDS
# (default 10), ends it and prints the peak RSS that the kernel recorded.
set -e
build="${1:-build}"
seconds="${2:-10}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/lib.sh"
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root/$build/bin/lavron3" "$work/"
"$root/$build/bin/lavron3-panel-sim" --dir "$work" --quiet > "$work/sim.log" 2>&1 &
sim=$!
lavron3_wait_until '[ -e "$work/ports/COM1" ]' 100 || true
QT_QPA_PLATFORM=offscreen "$work/lavron3" &
prog=$!
sleep "$seconds"
peak=$(grep VmHWM /proc/$prog/status | awk '{print $2}')
rss=$(grep VmRSS /proc/$prog/status | awk '{print $2}')
kill $prog
echo "lavron3 after ${seconds} s of polling: peak resident ${peak} kB ($((peak / 1024)) MB), now ${rss} kB"
