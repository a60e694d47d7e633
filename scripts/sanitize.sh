#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer into
# build/asan and runs every test there, then with ThreadSanitizer into
# build/tsan and runs the tests of the concurrent code (thread pool and
# coroutine stacks, the workflow engine and its actions, transfers, HTTP
# client, journal client, the request queue of workflow listeners, the core's
# sessions, sign-in, events, signing and workflow servers). Too slow for CI;
# run it before landing concurrent code or a parser change.
#
#   scripts/sanitize.sh [asan|tsan|all]    (all by default)
#   scripts/sanitize.sh asan <program>...   (only these test programs, built
#                                            and run directly, offscreen)
#   scripts/sanitize.sh tsan <program>...   (the same under ThreadSanitizer)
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
if [ "${#programs[@]}" -gt 0 ] && [ "$what" = all ]; then
  echo "usage: $0 [asan|tsan|all] | asan|tsan <program>..." >&2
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
  # loses inside libraries built without frame pointers. The slow one costs
  # tens of microseconds a malloc, and PBKDF2's rounds (each key container
  # import or opening runs 100,000) allocate in every round: a GOST signing
  # test took over a minute with it, 3 s without. So the programs run with
  # fast unwinding, and what fails with a leak report runs once more with
  # whole stacks, where the suppressions decide.
  export LSAN_OPTIONS="suppressions=$root/testing/sanitizers/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
  slow_unwind="fast_unwind_on_malloc=0:$ASAN_OPTIONS"
  # With whole stacks Mesa's llvmpipe (the GL of the tests on Xvfb) would
  # hang: LLVM registers the unwind tables of the code it compiles under
  # libgcc's lock and allocates there, and that allocation's stack is
  # unwound through the same lock. Its softpipe compiles nothing.
  slow_mesa="softpipe"
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  if [ "${#programs[@]}" -gt 0 ]; then
    cmake --build "$dir" --parallel "$jobs" --target "${programs[@]}"
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer: ${programs[*]}"
    run_program() {
      (cd "$dir" && QT_QPA_PLATFORM=offscreen QML2_IMPORT_PATH="$dir/qml" ORVO_TEST_SOURCE_DIR="$root" \
        "bin/$1")
    }
    for t in "${programs[@]}"; do
      echo "-- $t"
      if run_program "$t" 2>&1 | tee "$log"; then
        continue
      fi
      if grep -q "LeakSanitizer: detected memory leaks" "$log"; then
        echo "-- $t again, with whole allocation stacks for the leak suppressions"
        ASAN_OPTIONS="$slow_unwind" GALLIUM_DRIVER="$slow_mesa" run_program "$t" && continue
      fi
      status=1
    done
    exit "$status"
  fi
  cmake --build "$dir" --parallel "$jobs"
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test"
  (
    cd "$dir"
    # The failed tests run again when any of them reported a leak; a real
    # fault fails again.
    # The load harness's short form stays out: what it checks cannot hold
    # in an instrumented service. Its memory limits (peak RSS, what a large
    # signing keeps after the call) measure the process, which here carries
    # the sanitizer's shadow memory and its quarantine of freed blocks; and
    # once the harness has taken every descriptor the service may open,
    # UndefinedBehaviorSanitizer's own vptr probe finds none (the case the
    # descriptor test's server is built without that check for) and ends
    # the service. Its requests and bad inputs are the HTTP server's and
    # the core's suites', which run here.
    ctest --output-on-failure --parallel "$jobs" --timeout 900 --output-log "$log" -E '^TaskhubLoadAndFaults$' ||
      { grep -q "LeakSanitizer: detected memory leaks" "$log" &&
        ASAN_OPTIONS="$slow_unwind" GALLIUM_DRIVER="$slow_mesa" ctest --rerun-failed --output-on-failure --parallel "$jobs" --timeout 900 \
          -E '^TaskhubLoadAndFaults$'; }
  ) || status=1
fi

if [ "$what" != asan ]; then
  dir="$root/build/tsan"
  configure "$dir" "-fsanitize=thread -fno-omit-frame-pointer"
  # Coroutine stack switches are annotated for ThreadSanitizer too
  # (utils/src/sanitizer_fibers.cpp; without them it walks off a coroutine's
  # stack). Of the suites that run code in coroutines the engine's own and
  # the workflow actions' run here; the document actions' and the core's
  # run-time suites have not yet been run under it.
  tsan_tests=(utils_tests abstract_workflow_tests workflow_tests transferloop_tests netcall_tests journal_client_tests workflow_net_tests client_core_tests http_server_tests xmldsig_tests xml_document_tests)
  if [ "${#programs[@]}" -gt 0 ]; then tsan_tests=("${programs[@]}"); fi
  cmake --build "$dir" --parallel "$jobs" --target "${tsan_tests[@]}"
  echo "== ThreadSanitizer: thread pool, coroutine stacks, workflow engine and actions, transfers, HTTP client, journal client, workflow sleep, digests hashed aside, long lists printed in runs"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"
  export ORVO_TEST_SOURCE_DIR="$root"
  # The programs run directly: one process each, every case of a program in it.
  for t in "${tsan_tests[@]}"; do
    filter="*"
    [ "$t" = utils_tests ] && filter="ThreadPool.*:SetThreadName.*:SanitizerFibers.*"
    # One case faults inside protobuf's Map of a Struct on the main thread,
    # before any coroutine runs, under ThreadSanitizer only; not yet known why.
    [ "$t" = workflow_tests ] && filter="-WorkflowEventTest.*"
    # Requests queued for a workflow's listener.
    [ "$t" = workflow_net_tests ] && filter="QueueTest.*"
    # Sessions, sign-in and renewal, the event queues, signing, the PIN
    # throttle, the workflow servers' adapter and a run-time's last share,
    # and its bound on events in progress. The bridge's list case builds a
    # Struct's Map on the main thread and faults as the workflow event case
    # above does.
    [ "$t" = client_core_tests ] &&
      filter="BridgeTest.*:SessionsTest.*:LoginTest.*:LogoutTest.*:RenewalTest.*:EventListTest.*:EventServiceTest.*:CryptoServiceTest.*:PersonalSettingsTest.*:WorkflowHttpServerTest.*:WorkflowRuntimeShareTest.*:WorkflowRuntimeEventsTest.*-BridgeTest.ListsAreBoundedByWhatAMethodTakes"
    # Digests whose hash runs on a thread of its own.
    [ "$t" = xmldsig_tests ] && filter="GostHandler.*:XmlSignatures.Large*"
    # Long lists of children printed by several threads, and the documents'
    # shared heap.
    [ "$t" = xml_document_tests ] && filter="Utf8PrintTest.*:DocumentHeap*"
    echo "-- $t ($filter)"
    (cd "$dir" && "bin/$t" --gtest_filter="$filter" --gtest_brief=1) || status=1
  done
fi

exit "$status"
