#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build-fuzz/ and runs each of
# them for the given number of seconds (default 60), starting from its seed
# corpus in fuzz/corpus/<harness>/. New inputs found on the way go to
# build-fuzz/corpus/<harness>/ (the seeds stay as they are); a crash leaves
# its input in build-fuzz/crashes/<harness>/ and fails the script: add that
# file to the seed corpus as a regression case once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

# clang 14 and its sanitizer runtimes (libFuzzer) are needed only here.
bash scripts/install-deps.sh clang-14 libclang-rt-14-dev

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

mkdir -p build-fuzz
(
  flock 9
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DKEYSTEL_FUZZ=ON -DBUILD_TESTING=OFF "${launcher[@]}" > build-fuzz/.configure.log \
    || { cat build-fuzz/.configure.log; exit 1; }
  cmake --build build-fuzz -j2 --target fuzzers
) 9>"${TMPDIR:-/tmp}/keystel-build.lock"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The INI harness rewrites and syncs a file per input: on tmpfs that costs
# nothing, so it gets through several times more inputs per second.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
failed=()
for harness in build-fuzz/fuzz-bin/fuzz_*; do
  [ -x "$harness" ] || continue
  name="${harness#build-fuzz/fuzz-bin/fuzz_}"
  seeds="fuzz/corpus/$name"
  mkdir -p "$seeds" # a harness without seeds yet starts from nothing
  found="build-fuzz/corpus/$name"
  crashes="build-fuzz/crashes/$name"
  mkdir -p "$found" "$crashes"
  echo "== fuzz_$name: ${seconds}s"
  if ! "$harness" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
      -artifact_prefix="$crashes/" -print_final_stats=1 "$found" "$seeds" \
      > "build-fuzz/fuzz_$name.log" 2>&1; then
    tail -40 "build-fuzz/fuzz_$name.log"
    failed+=("$name")
  else
    grep -E '^(Done|stat::number_of_executed_units)' "build-fuzz/fuzz_$name.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Crashes in: ${failed[*]} (inputs in build-fuzz/crashes/)"
  exit 1
fi
echo "No crash in $(ls build-fuzz/fuzz-bin/fuzz_* | wc -l) harnesses."
