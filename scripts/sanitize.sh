#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer into
# build/asan and runs every test there, then with ThreadSanitizer into
# build/tsan and runs the tests of the concurrent code outside workflow
# coroutines (thread pool, transfers, HTTP client, journal client, the
# request queue of workflow listeners, the core's sessions, sign-in, events,
# signing and workflow servers). Too slow for CI; run it before landing
# concurrent code or a parser change.
#
#   scripts/sanitize.sh [asan|tsan|all]    (all by default)
#   scripts/sanitize.sh asan <program>...   (only these test programs, built
#                                            and run directly, offscreen)
#
# JOBS sets the parallel build jobs (3 unless given).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
what="${1:-all}"
shift || true
programs=("$@")
jobs="${JOBS:-3}"
case "$what" in
  asan | tsan | all) ;;
  *)
    echo "usage: $0 [asan|tsan|all] | asan <program>..." >&2
    exit 2
    ;;
esac
if [ "${#programs[@]}" -gt 0 ] && [ "$what" != asan ]; then
  echo "usage: $0 [asan|tsan|all] | asan <program>..." >&2
  exit 2
fi

"$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# configure <dir> <flags>: a RelWithDebInfo build whose code and links carry
# the sanitizer flags; benchmarks are left out.
configure() {
  local dir="$1" flags="$2"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DORVO_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
}

status=0

if [ "$what" != tsan ]; then
  dir="$root/build/asan"
  configure "$dir" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  # The crash handler's tests fault on purpose and the handler installs its
  # own alternate signal stack: AddressSanitizer leaves both signals and
  # signal stacks to it.
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1:use_sigaltstack=0:handle_segv=0:handle_abort=0:${ASAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
  # What is held for the process's life on purpose (see the file); the
  # suppressions match whole allocation stacks, which the fast unwinder
  # loses inside libraries built without frame pointers.
  export LSAN_OPTIONS="suppressions=$root/testing/sanitizers/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
  ASAN_OPTIONS="fast_unwind_on_malloc=0:$ASAN_OPTIONS"
  if [ "${#programs[@]}" -gt 0 ]; then
    cmake --build "$dir" --parallel "$jobs" --target "${programs[@]}"
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer: ${programs[*]}"
    for t in "${programs[@]}"; do
      echo "-- $t"
      (cd "$dir" && QT_QPA_PLATFORM=offscreen QML2_IMPORT_PATH="$dir/qml" ORVO_TEST_SOURCE_DIR="$root" \
        "bin/$t") || status=1
    done
    exit "$status"
  fi
  cmake --build "$dir" --parallel "$jobs"
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test"
  (
    cd "$dir"
    # Debian's Boost.Context switches fiber stacks without telling
    # AddressSanitizer (its annotations need a ucontext build of the
    # library), so an exception thrown inside a workflow coroutine reads as a
    # stack overflow: the suites that throw inside coroutines are left out.
    ctest --output-on-failure --parallel 4 --timeout 900 \
      -E '^(StrandTest|WorkflowTest|ControlActionsTest|RuntimeTest|DocumentActionsTest|DateActionsTest|UuidActionsTest)\.|^TextActionsTest\.Expressions$'
  ) || status=1
fi

if [ "$what" != asan ]; then
  dir="$root/build/tsan"
  configure "$dir" "-fsanitize=thread -fno-omit-frame-pointer"
  # ThreadSanitizer walks stacks by frame pointers and runs off the end of
  # a workflow coroutine's stack into its guard page (Debian's Boost.Context
  # tells the sanitizers nothing of its stack switches), so code that takes
  # locks inside coroutines is left out: the workflow actions, the core's
  # run-time loads and stores, workflows waiting for one another.
  tsan_tests=(utils_tests transferloop_tests netcall_tests journal_client_tests workflow_net_tests client_core_tests)
  cmake --build "$dir" --parallel "$jobs" --target "${tsan_tests[@]}"
  echo "== ThreadSanitizer: thread pool, transfers, HTTP client, journal client, workflow sleep"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"
  export ORVO_TEST_SOURCE_DIR="$root"
  # The programs run directly: one process each, every case of a program in it.
  for t in "${tsan_tests[@]}"; do
    filter="*"
    [ "$t" = utils_tests ] && filter="ThreadPool.*:SetThreadName.*"
    # Requests queued for a workflow's listener.
    [ "$t" = workflow_net_tests ] && filter="QueueTest.*"
    # Sessions, sign-in and renewal, the event queues, signing, the PIN
    # throttle, the workflow servers' adapter and a run-time's last share.
    [ "$t" = client_core_tests ] &&
      filter="SessionsTest.*:LoginTest.*:LogoutTest.*:RenewalTest.*:EventServiceTest.*:CryptoServiceTest.*:PersonalSettingsTest.*:WorkflowHttpServerTest.*:WorkflowRuntimeShareTest.*"
    echo "-- $t ($filter)"
    (cd "$dir" && "bin/$t" --gtest_filter="$filter" --gtest_brief=1) || status=1
  done
fi

exit "$status"
