#!/usr/bin/python3
"""The sample "signing" flow through the local API, one flow after another on
one keep-alive connection: `createWorkflow` (with the "fill" event), then
`processEvent` "sign" (a detached CMS signature of the document's text with
the person's GOST key, the signer's chain checked, the history, the EPGU
status and the journal reported to the platform stand-in).

    bench/signing_flow_bench.py --build DIR [--taskhub BIN ...] [--flows N] [--rounds R]
                                [--cores 4] [--driver-cores 6-7]

Each taskhub given (the build's own when none is) gets a root of its own and
is pinned to --cores; the driver and the stand-in run on --driver-cores.
With several, they take turns, R rounds of N flows each, the same number of
flows each. Printed per taskhub: p50 and p99 of both calls, the service's
CPU per call (the nanoseconds on a CPU of all its threads, from
/proc/<pid>/task/*/schedstat, read before and after each call; a thread that
ended between two readings is named, since its time is lost) and the ratio of the sign's CPU to the create's, with the load average
of the machine at the start and the end.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "testing/load"))
import harness  # noqa: E402


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


class Side:
    def __init__(self, bench, binary, name, cores):
        self.binary = binary
        self.hub = harness.Taskhub(binary, bench.root(name), wrap=["taskset", "-c", cores])
        self.hub.start()
        self.session = bench.session(self.hub, bench.user(name))
        self.create_ms, self.sign_ms = [], []
        self.create_cpu, self.sign_cpu = 0.0, 0.0
        self.index = 0
        self.tasks, self.lost_threads = None, 0
        self.count_switches = bench.args.switches
        self.create_switches, self.sign_switches = 0, 0

    def cpu(self):
        """Seconds on a CPU of the service's threads, to the nanosecond. The
        process's utime and stime come in clock ticks (10 ms), coarser than a
        call; the scheduler's per-thread sums are exact, but a thread that has
        ended takes its share with it, so the thread set is checked."""
        total, tasks = 0, set()
        folder = f"/proc/{self.hub.process.pid}/task"
        for task in os.listdir(folder):
            try:
                total += int(open(f"{folder}/{task}/schedstat").read().split()[0])
                tasks.add(task)
            except OSError:
                pass
        if self.tasks is not None and not self.tasks <= tasks:
            self.lost_threads += len(self.tasks - tasks)
        self.tasks = tasks
        return total / 1e9

    def switches(self):
        """Context switches of all the service's threads."""
        total = 0
        folder = f"/proc/{self.hub.process.pid}/task"
        for task in os.listdir(folder):
            try:
                for line in open(f"{folder}/{task}/status"):
                    if "ctxt_switches" in line:
                        total += int(line.split()[1])
            except OSError:
                pass
        return total

    def flow(self, record):
        self.index += 1
        data = harness.document(self.index)
        switched = self.switches() if self.count_switches else 0
        before = self.cpu()
        started = time.monotonic()
        created = self.session.call(harness.WORKFLOW, "createWorkflow", {
            "workflow_type": "signing", "events": [{"id": "fill", "document_data": data}]})
        created_at = time.monotonic()
        middle = self.cpu()
        switched_middle = self.switches() if self.count_switches else 0
        reply = self.session.call(harness.WORKFLOW, "processEvent", {
            "workflow_id": created["workflow_id"], "event": {"id": "sign"}})
        signed_at = time.monotonic()
        after = self.cpu()
        switched_after = self.switches() if self.count_switches else 0
        harness.check(reply.get("processed"), f"signing {created['workflow_id']}: {reply}")
        if record:
            self.create_ms.append((created_at - started) * 1000)
            self.sign_ms.append((signed_at - created_at) * 1000)
            self.create_cpu += middle - before
            self.sign_cpu += after - middle
            self.create_switches += switched_middle - switched
            self.sign_switches += switched_after - switched_middle

    def report(self):
        def p(values, q):
            values = sorted(values)
            return values[min(len(values) - 1, int(q * len(values)))]
        n = len(self.create_ms)
        create_cpu = self.create_cpu / n * 1000
        sign_cpu = self.sign_cpu / n * 1000
        print(f"{self.binary}\n"
              f"  createWorkflow  p50 {statistics.median(self.create_ms):6.2f} ms  p99 {p(self.create_ms, 0.99):6.2f} ms"
              f"  CPU {create_cpu:5.2f} ms/call\n"
              f"  processEvent    p50 {statistics.median(self.sign_ms):6.2f} ms  p99 {p(self.sign_ms, 0.99):6.2f} ms"
              f"  CPU {sign_cpu:5.2f} ms/call\n"
              f"  sign CPU / create CPU {sign_cpu / create_cpu:.2f}  ({n} flows)")
        if self.lost_threads:
            print(f"  {self.lost_threads} threads ended during the run: their CPU is not counted")
        if self.count_switches:
            print(f"  context switches per call: create {self.create_switches / n:.1f}, "
                  f"sign {self.sign_switches / n:.1f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"))
    parser.add_argument("--taskhub", action="append", help="a taskhub to measure (repeatable)")
    parser.add_argument("--flows", type=int, default=50, help="flows per round")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--switches", action="store_true",
                        help="also count the service's context switches per call (voluntary and not)")
    parser.add_argument("--cores", default="4")
    parser.add_argument("--driver-cores", default="6-7")
    args = parser.parse_args()
    os.sched_setaffinity(0, {int(c) for part in args.driver_cores.split(",")
                             for c in range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1)})
    binaries = args.taskhub or [os.path.join(args.build, "bin/taskhub")]
    protoc = subprocess.run(["sh", "-c", "command -v protoc"], capture_output=True, text=True).stdout.strip()
    args.source_root, args.protoc, args.proto_include = ROOT, protoc or "protoc", "/usr/include"
    args.softcsp = os.path.join(args.build, "bin/softcsp")
    args.config = os.path.join(ROOT, "examples/workflows_config")
    bench = harness.Harness(args)
    sides = []
    try:
        bench.prepare()
        sides = [Side(bench, b, f"bench{i}", args.cores) for i, b in enumerate(binaries)]
        print(f"load average at the start: {load_average()}; taskhub on cores {args.cores}, "
              f"the driver and the stand-in on {args.driver_cores}")
        for side in sides:
            for _ in range(args.warmup):
                side.flow(False)
        for _ in range(args.rounds):
            for side in sides:
                for _ in range(args.flows):
                    side.flow(True)
        print(f"load average at the end: {load_average()}")
        for side in sides:
            side.report()
    finally:
        for side in sides:
            side.hub.stop()
        bench.close()


if __name__ == "__main__":
    main()
