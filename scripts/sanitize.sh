#!/usr/bin/env bash
# Runs the tests under the sanitizers (gcc):
#  - the whole suite built with AddressSanitizer + UndefinedBehaviorSanitizer
#    in build-asan/;
#  - the suites where threads meet (listener, driver FIFO lock, record store,
#    the program over TCP, the console) built with ThreadSanitizer in build-tsan/. gcc's
#    TSan, because clang 14's aborts in tests that start processes through
#    QProcess (fork).
# Qt itself is not instrumented: what its own internals report is silenced
# by the suppression files in scripts/sanitizers/, and only there.
# Arguments: "asan" or "tsan" to run one half (default both).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
parts=("${@:-asan tsan}")
parts=(${parts[*]})

# libc6-dbg: the C library's symbols, so that a suppression naming one of its
# frames (tzset_internal) matches.
bash scripts/install-deps.sh libc6-dbg

# With TZ unset, every tzset() (Qt calls it before each local-time
# conversion) frees and copies glibc's saved zone text under a lock inside
# glibc that TSan cannot see, and reports it as a race. The programs pin TZ at
# start for that reason (Clock::PinLocalTimeZone); the test programs get the
# same value here. A zone the caller set stays.
export TZ="${TZ:-:/etc/localtime}"

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

# configure_and_build <folder> <sanitizer flags> [targets...]
configure_and_build() {
  local folder="$1" flags="$2"
  shift 2
  mkdir -p "$folder"
  (
    flock 9
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
      "${launcher[@]}" > "$folder/.configure.log" || { cat "$folder/.configure.log"; exit 1; }
    if [ $# -eq 0 ]; then
      cmake --build "$folder" -j2
    else
      cmake --build "$folder" -j2 --target "$@"
    fi
  ) 9>"${TMPDIR:-/tmp}/keystel-build.lock"
}

export QT_QPA_PLATFORM=offscreen
status=0

for part in "${parts[@]}"; do
  case "$part" in
  asan)
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite (build-asan/)"
    configure_and_build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    (
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
      cd build-asan
      ctest --output-on-failure -j2 --timeout 600
    ) || status=1
    ;;
  tsan)
    echo "== ThreadSanitizer: listener, card lock and driver, record store, server object, programs over TCP, console (build-tsan/)"
    configure_and_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer" \
      platform_tests option_tests records_tests keystel_fake_encoder_tests KeystelServerTest KeystelProgramTest \
      ConsoleApiTest KeystelServerServiceTest
    (
      export TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0"
      cd build-tsan
      ctest --output-on-failure -j2 --timeout 600 -R '^(platform_tests\.|option_tests\.FifoLock\.|records_tests\.|keystel_fake_encoder_tests\.|KeystelServerTest\.|KeystelProgramTest\.|ConsoleApiTest\.|KeystelServerServiceTest\.)'
    ) || status=1
    ;;
  *)
    echo "unknown part: $part (asan or tsan)" >&2
    exit 2
    ;;
  esac
done
exit $status
