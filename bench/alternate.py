#!/usr/bin/env python3
"""Runs two commands in turn and prints the medians of their times.

alternate.py RUNS -- CMD1 ARGS... -- CMD2 ARGS...
Each command runs RUNS times, the two taking turns, with its output thrown
away. Prints four numbers in microseconds: the medians of CMD1's and CMD2's
CPU time (user plus system, as the kernel counts it for the child alone, so
that the time of starting it from here is left out), then the medians of
their wall-clock times."""
import os
import statistics
import sys
import time


def main():
    runs = int(sys.argv[1])
    rest = sys.argv[2:]
    cut = [k for k, a in enumerate(rest) if a == "--"]
    if len(cut) != 2 or cut[0] != 0:
        sys.exit("usage: alternate.py RUNS -- CMD1... -- CMD2...")
    cmds = [rest[1:cut[1]], rest[cut[1] + 1:]]
    null = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
    cpu = [[], []]
    wall = [[], []]
    for _ in range(runs):
        for k, cmd in enumerate(cmds):
            t0 = time.perf_counter()
            pid = os.posix_spawnp(cmd[0], cmd, os.environ, file_actions=actions)
            _, _, usage = os.wait4(pid, 0)
            wall[k].append((time.perf_counter() - t0) * 1e6)
            cpu[k].append((usage.ru_utime + usage.ru_stime) * 1e6)
    print(" ".join("%d" % statistics.median(v) for v in cpu + wall))


main()
