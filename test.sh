#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite through CTest:
# a plain build, an AddressSanitizer + UndefinedBehaviorSanitizer build, the
# ThreadSanitizer build of the thread-touching tests, the fuzz targets
# for a short, bounded time each, and the Windows build under Wine.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh || exit 1

failed=()
jobs=$(nproc)

stage() { # name, build dir, ctest args..., then "--" and cmake args
  local name=$1 dir=$2; shift 2
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name ==="
  if ! cmake -S . -B "$dir" -G Ninja "$@" >/dev/null; then failed+=("$name (configure)"); return; fi
  if ! cmake --build "$dir" -j "$jobs" --target "${build_target:-all}"; then failed+=("$name (build)"); return; fi
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${ctest_args[@]}"; then failed+=("$name"); fi
}

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan-suppressions.txt:print_suppressions=0
# Qt comes from Debian, not built for ThreadSanitizer: its hand-over of queued
# signals and its reference counting happen in code the checker cannot see, so
# the allocations and frees Qt makes inside its own libraries are left out.
# Every access our own code makes is still checked.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/tests/tsan-suppressions.txt

build_target=all stage "plain build" build/test -LE fuzz -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Under Xvfb, Qt's GLX integration loads Mesa's driver, which Mesa unloads
# before the leak check: its allocations then carry no library name a
# suppression could match. The program draws nothing with OpenGL, so the
# sanitizer stage leaves the integration out; every leak of ours is reported.
QT_XCB_GL_INTEGRATION=none build_target=all stage "address and undefined-behaviour sanitizers" build/asan -LE fuzz -- \
  -DCMAKE_BUILD_TYPE=Debug -DM50_SANITIZE=address
build_target=threads_tests stage "thread sanitizer" build/tsan -L threads -- \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM50_SANITIZE=thread
build_target=fuzz_all stage "fuzzing" build/fuzz -L fuzz -- \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM50_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

# The Windows program, cross-built and run under Wine, when the Windows
# toolchain is in its cache; otherwise the stage says in one line that it
# was skipped.
echo "=== windows ==="
scripts/windows/test.sh
case $? in
0 | 77) ;;
*) failed+=("windows") ;;
esac

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All stages passed."
