#!/usr/bin/python3
"""What a running process costs, thread by thread: samples /proc/PID/task/*/schedstat (time
on the processor in ns) and /proc/PID/task/*/status (context switches) once a second and
prints, per thread and for the whole process, the median of the per-second samples beside
the figure over the whole span: CPU seconds per minute and wake-ups (context switches) per
second. One stray busy second doubles a minute's total on a shared machine; the median
does not move.

  threadstats.py [--label TEXT] PID SECONDS
"""
import argparse
import os
import statistics
import sys
import time


def read_tasks(pid):
    """{tid: (name, cpu_ns, switches)} for every thread alive now."""
    tasks = {}
    base = f"/proc/{pid}/task"
    try:
        tids = os.listdir(base)
    except OSError:
        return None
    for tid in tids:
        try:
            with open(f"{base}/{tid}/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
            switches = 0
            name = "?"
            with open(f"{base}/{tid}/status") as f:
                for line in f:
                    if line.startswith("Name:"):
                        name = line.split(None, 1)[1].strip()
                    elif line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        switches += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            continue  # the thread ended between the listing and the read
        tasks[int(tid)] = (name, cpu_ns, switches)
    return tasks


def resident_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--label", default="")
    parser.add_argument("pid", type=int)
    parser.add_argument("seconds", type=int)
    args = parser.parse_args()

    rss_start = resident_mb(args.pid)
    previous = read_tasks(args.pid)
    if previous is None:
        sys.exit(f"threadstats: no process {args.pid}")
    started = time.monotonic()
    first = dict(previous)
    per_thread = {}  # tid -> [(cpu_s_per_min, wakeups_per_s)]
    whole = []
    names = {tid: t[0] for tid, t in previous.items()}
    for n in range(1, args.seconds + 1):
        # Sampled on whole seconds from the start, however long a read took.
        time.sleep(max(0.0, started + n - time.monotonic()))
        now = read_tasks(args.pid)
        if now is None:
            break
        span = time.monotonic() - (started + n - 1)
        cpu_sum = 0.0
        wake_sum = 0.0
        for tid, (name, cpu_ns, switches) in now.items():
            names[tid] = name
            before = previous.get(tid, (name, cpu_ns, switches))  # a new thread starts here
            cpu = (cpu_ns - before[1]) / 1e9 * 60 / span
            wakes = (switches - before[2]) / span
            per_thread.setdefault(tid, []).append((cpu, wakes))
            cpu_sum += cpu
            wake_sum += wakes
        whole.append((cpu_sum, wake_sum))
        previous = now
    elapsed = time.monotonic() - started
    last = previous
    rss_end = resident_mb(args.pid)

    if args.label:
        print(args.label)
    print(f"  {'thread':<24} {'CPU s/min':>10} {'(whole span)':>12} {'wake-ups/s':>11} {'(whole span)':>12}")

    def row(name, samples, cpu_total, wakes_total):
        cpu_median = statistics.median(s[0] for s in samples) if samples else float("nan")
        wake_median = statistics.median(s[1] for s in samples) if samples else float("nan")
        print(f"  {name:<24} {cpu_median:>10.3f} {cpu_total:>12.3f} {wake_median:>11.1f} {wakes_total:>12.1f}")

    order = sorted(per_thread, key=lambda t: -sum(s[0] for s in per_thread[t]))
    total_cpu = total_wakes = 0.0
    idle = 0
    for tid in order:
        if tid not in last or tid not in first:
            continue
        cpu_total = (last[tid][1] - first[tid][1]) / 1e9 * 60 / elapsed
        wakes_total = (last[tid][2] - first[tid][2]) / elapsed
        total_cpu += cpu_total
        total_wakes += wakes_total
        if last[tid][2] == first[tid][2]:
            idle += 1  # never ran in the span
            continue
        row(f"{names[tid][:15]} ({tid})", per_thread[tid], cpu_total, wakes_total)
    if idle:
        print(f"  {idle} more threads never woke")
    row("whole process", whole, total_cpu, total_wakes)
    print(f"  resident memory {rss_start:.0f} MB at the start, {rss_end:.0f} MB at the end "
          f"({rss_end - rss_start:+.1f} MB); {len(whole)} samples")


if __name__ == "__main__":
    main()
