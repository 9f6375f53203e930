#!/usr/bin/env python3
"""Kills the client's restore and profile update at random moments and checks
what the next start finds on the same data: everything as before ("old"),
everything as meant ("new"), or a mix of the two.

The work runs in tests/bin/data_kill_driver, a small driver over the client's
own restore and update code (BackupAction, ProfilesAction, the profile files
and the start-up recovery); it prints "start" when the operation begins and
"done" once its results had time to reach the disk. Each run copies a
prepared data folder, starts the operation, kills it with SIGKILL at a random
moment between the two, and lets the driver start again on the same data.
A run that finished before the kill is not counted and is run again.

With --focus the kill falls between the moment the profile's new content was
checked (the "profile.saveFile" log line) and "done": the few milliseconds
in which the file and its record are stored, instead of the whole download.

    scripts/kill-probe.py [--driver PATH] [--runs N] [--seed S] [--focus] [restore] [update]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def run(driver, *args):
    done = subprocess.run([driver, *args], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ""


def timed_run(driver, operation, folder, kill_after, marker=None):
    """Starts the operation; kills it `kill_after` seconds after "start" (or
    after the output line holding `marker`) unless it ends first. Whether it
    was killed, and how long that moment to done took when it was not."""
    process = subprocess.Popen([driver, operation, folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    began = threading.Event()
    done = threading.Event()
    lines = []

    def read_output():
        for line in process.stdout:
            lines.append(line)
            if line.strip() == "start" and not marker or marker and marker in line:
                began.set()
            if line.strip() == "done":
                done.set()
        began.set()

    reader = threading.Thread(target=read_output, daemon=True)
    reader.start()
    began.wait()
    started = time.monotonic()
    if kill_after is not None and not done.is_set():
        try:
            process.wait(timeout=kill_after)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            reader.join()
            return True, None
    process.wait()
    reader.join()
    if not done.is_set():
        sys.exit(f"{operation}: ended without done: {''.join(lines)!r}")
    return False, time.monotonic() - started


def probe(driver, operation, runs, rng, marker=None):
    with tempfile.TemporaryDirectory(prefix="kill-probe-") as scratch:
        template = os.path.join(scratch, "template")
        os.mkdir(template)
        run(driver, f"prepare-{operation}", template)
        calibration = os.path.join(scratch, "calibration")
        shutil.copytree(template, calibration, symlinks=True)
        killed, window = timed_run(driver, operation, calibration, None, marker)
        verdict = run(driver, f"check-{operation}", calibration)
        print(f"{operation}: a run to its end takes {window:.2f} s and leaves {verdict}")
        counts = {}
        done = 0
        attempt = 0
        while done < runs:
            attempt += 1
            folder = os.path.join(scratch, f"run-{attempt}")
            shutil.copytree(template, folder, symlinks=True)
            at = rng.uniform(0, window)
            killed, _ = timed_run(driver, operation, folder, at, marker)
            if not killed:
                shutil.rmtree(folder)
                continue
            done += 1
            verdict = run(driver, f"check-{operation}", folder)
            key = verdict.split()[0]
            counts[key] = counts.get(key, 0) + 1
            print(f"  kill {done:2d} at {at * 1000:6.0f} ms: {verdict}")
            shutil.rmtree(folder)
        summary = ", ".join(f"{key}: {counts[key]}" for key in sorted(counts))
        print(f"{operation}{' (focused)' if marker else ''}: {runs} kills: {summary}")
        return counts


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", default=os.path.join(here, "..", "build", "tests", "bin", "data_kill_driver"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--focus", action="store_true", help="kill the update only while it stores")
    parser.add_argument("operations", nargs="*", default=["restore", "update"])
    args = parser.parse_args()
    rng = random.Random(args.seed)
    mixes = 0
    for operation in args.operations:
        if operation not in ("restore", "update"):
            sys.exit(f"unknown operation {operation}")
        marker = "profile.saveFile" if args.focus and operation == "update" else None
        mixes += probe(args.driver, operation, args.runs, rng, marker).get("verdict=mix", 0)
    return 1 if mixes else 0


if __name__ == "__main__":
    sys.exit(main())
