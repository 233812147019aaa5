#!/bin/sh
# run-corpus.sh <build-dir> [seconds]: runs each fuzz target of <build-dir>
# over a copy of its corpus, so that the committed corpus never grows. Fails
# when a target finds a crash or a broken property.
# Without [seconds] (as CI runs it) the run is repeatable: a fixed seed and a
# fixed number of inputs, so the same tree always gives the same verdict.
# With [seconds] it explores with a fresh seed for that long.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run-corpus.sh <build-dir> [seconds]}" && pwd)"
seconds="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM

# The target writes its file for every input; a memory file system keeps
# that from being the bottleneck.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

run() {
  target="$1"; corpus="$2"; dict="$3"; runs="$4"
  mkdir -p "$work/$target" "$build/fuzz-artifacts"
  cp "$here/corpus/$corpus"/* "$work/$target/"
  if [ -n "$seconds" ]; then
    budget="-max_total_time=$seconds"
    echo "== $target: $seconds s over a copy of fuzz/corpus/$corpus"
  else
    budget="-seed=1 -runs=$runs"
    echo "== $target: $runs inputs, seed 1, over a copy of fuzz/corpus/$corpus"
  fi
  "$build/bin/$target" $budget -timeout=10 -rss_limit_mb=2048 \
    -dict="$here/$dict" -artifact_prefix="$build/fuzz-artifacts/" -print_final_stats=1 "$work/$target"
}

run fuzz_ini ini ini.dict 60000
run fuzz_panel panel panel.dict 20000
