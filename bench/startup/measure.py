#!/usr/bin/env python3
"""Starts one program, times it to its first painted frame, then reads its resident
memory after 10 s idle and its CPU time over the next 60 s idle."""
import json, os, subprocess, sys, time

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def first_frame(cmd, env, marker="first frame painted"):
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seen = []
    for line in proc.stdout:
        if marker in line:
            return proc, (time.monotonic() - start) * 1000
        seen.append(line)
    raise SystemExit(f"{cmd[0]} ended before its first frame:\n" + "".join(seen[-20:]))

def drain(proc):
    # Keep the pipe empty so that logging never blocks the program.
    import threading
    threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()

def main():
    cmd, runs, idle, window = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    env = dict(os.environ)
    starts = []
    for _ in range(runs):
        proc, ms = first_frame([cmd], env)
        starts.append(ms)
        proc.kill()
        proc.wait()
    proc, ms = first_frame([cmd], env)
    starts.append(ms)
    drain(proc)
    time.sleep(idle)
    rss = rss_kib(proc.pid)
    cpu0 = cpu_seconds(proc.pid)
    time.sleep(window)
    cpu = (cpu_seconds(proc.pid) - cpu0) / window * 100
    proc.kill()
    proc.wait()
    starts.sort()
    print(json.dumps({"startup_ms": starts[len(starts) // 2], "rss_kib": rss, "cpu_percent": cpu}))

main()
