#!/usr/bin/env python3
"""Times commands in turn, one run of each per round, so that a machine that
slows down or speeds up during the measurement weighs on all of them alike
(hyperfine runs all of one command first). Each command runs as hyperfine -N
runs it: split as a shell would, started without a shell, output discarded;
its prepare command (through sh, untimed) runs before each of its runs.

Usage: alternate.py RUNS WARMUP CSV PREPARE COMMAND [PREPARE COMMAND ...]
Writes CSV as hyperfine --export-csv does, with the median in column 4.
"""
import shlex
import statistics
import subprocess
import sys
import time


def run(argv):
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def main():
    runs, warmup, csv = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    pairs = list(zip(sys.argv[4::2], sys.argv[5::2]))
    times = [[] for _ in pairs]
    for round_number in range(warmup + runs):
        for index, (prepare, command) in enumerate(pairs):
            run(["sh", "-c", prepare])
            start = time.perf_counter()
            run(shlex.split(command))
            elapsed = time.perf_counter() - start
            if round_number >= warmup:
                times[index].append(elapsed)
    with open(csv, "w") as out:
        out.write("command,mean,stddev,median,user,system,min,max\n")
        for (_, command), measured in zip(pairs, times):
            out.write(",".join([
                '"' + command.replace('"', '""') + '"',
                str(statistics.mean(measured)), str(statistics.stdev(measured)),
                str(statistics.median(measured)), "", "",
                str(min(measured)), str(max(measured))]) + "\n")


main()
