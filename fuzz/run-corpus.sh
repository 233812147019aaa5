#!/bin/sh
# run-corpus.sh <build-dir> [seconds]: runs each fuzz target of <build-dir>
# briefly (30 s by default) over a copy of its corpus, so that the committed
# corpus never grows. Fails when a target finds a crash or a broken property.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run-corpus.sh <build-dir> [seconds]}" && pwd)"
seconds="${2:-30}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM

# The target writes its file for every input; a memory file system keeps
# that from being the bottleneck.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

run() {
  target="$1"; corpus="$2"; dict="$3"
  mkdir -p "$work/$target" "$build/fuzz-artifacts"
  cp "$here/corpus/$corpus"/* "$work/$target/"
  echo "== $target: $seconds s over a copy of fuzz/corpus/$corpus"
  "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="$here/$dict" -artifact_prefix="$build/fuzz-artifacts/" -print_final_stats=1 "$work/$target"
}

run fuzz_ini ini ini.dict
