#!/usr/bin/env python3
"""Runs a list of mutants against the test suites: one plausible fault at a time, each put into a
clean tree, the test programs it should reach rebuilt, its suites run, and the file restored.

Each mutant is killed (by the tests that failed), survives, or is reported as stale when its text
no longer matches the file (or matches more than once), or as stillborn when it does not compile.
Mutants marked equivalent are listed and not run.

    python3 tests/mutation/run-mutants.py [--build-dir build] [--only ID[,ID...]] [--list FILE]

The list (tests/mutation/mutants.txt by default) holds blocks separated by blank lines:

    id: engine-step-wraps
    file: Source/engine/PlaybackEngine.cpp
    from: step = (step + 1) % numSteps;
    to: step = (step + 1) % (numSteps - 1);
    suites: unit
    tests: PlaybackEngine|Sequencer          (optional: a ctest -R regex narrowing the suites)
    occurrence: 2                            (optional: where `from` is on several lines, the 2nd)
    equivalent: reason                       (optional: not run, counted as equivalent)
    sanitizer: reason                        (optional: a memory fault that the sanitizer builds of
                                              the test command catch and Release cannot; not run)

`from` is an exact text that must occur on exactly one line of the file (or on the line that
`occurrence` names); `to` replaces it there.
`suites` are ctest labels (unit, host, gui, render); the programs behind them are rebuilt.
"""

import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# ctest label -> the ninja targets that label's tests run.
TARGETS = {
    "unit": ["marvoli_tests", "marvoli_engine_tests"],
    "host": ["marvoli_host_tests", "Marvoli_VST3", "Marvoli_LV2"],
    "gui": ["marvoli_gui_tests", "Marvoli_Standalone"],
    "render": ["marvoli_render_tests", "marvoli_midi_reader_tests", "marvoli-render", "Marvoli_VST3", "Marvoli_LV2"],
}


def read_mutants(path):
    mutants, block = [], {}
    for number, line in enumerate(path.read_text().splitlines() + [""], start=1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if block:
                mutants.append(block)
                block = {}
            continue
        key, sep, value = line.partition(":")
        keys = ("id", "file", "from", "to", "suites", "tests", "occurrence", "equivalent", "sanitizer")
        if not sep or key.strip() not in keys:
            sys.exit(f"{path}:{number}: expected 'key: value', got: {line}")
        block[key.strip()] = value[1:] if value.startswith(" ") else value
    for m in mutants:
        missing = [k for k in ("id", "file", "from", "to", "suites") if k not in m]
        if missing:
            sys.exit(f"mutant {m.get('id', '?')}: missing {', '.join(missing)}")
    ids = [m["id"] for m in mutants]
    duplicates = {i for i in ids if ids.count(i) > 1}
    if duplicates:
        sys.exit(f"duplicate mutant ids: {', '.join(sorted(duplicates))}")
    return mutants


def run(command, **kwargs):
    return subprocess.run(command, cwd=ROOT, text=True, capture_output=True, **kwargs)


def build(build_dir, targets):
    return run(["ninja", "-C", build_dir, "-j", os.environ.get("JOBS", "2")] + targets)


def failed_tests(ctest_output):
    section = ctest_output.split("The following tests FAILED:", 1)
    if len(section) < 2:
        return []
    names = re.findall(r"^\s*\d+ - (\S+)", section[1], flags=re.M)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--list", default=str(ROOT / "tests/mutation/mutants.txt"))
    parser.add_argument("--only", default="", help="comma-separated mutant ids")
    args = parser.parse_args()

    mutants = read_mutants(Path(args.list))
    if args.only:
        wanted = set(args.only.split(","))
        unknown = wanted - {m["id"] for m in mutants}
        if unknown:
            sys.exit(f"unknown mutant ids: {', '.join(sorted(unknown))}")
        mutants = [m for m in mutants if m["id"] in wanted]

    files = sorted({m["file"] for m in mutants})
    dirty = run(["git", "status", "--porcelain", "--"] + files).stdout.strip()
    if dirty:
        sys.exit("these files have changes of their own; commit or stash them first:\n" + dirty)

    results = {"killed": [], "survived": [], "equivalent": [], "sanitizer": [], "stale": [], "stillborn": []}
    started = time.monotonic()
    for number, m in enumerate(mutants, start=1):
        label = f"[{number}/{len(mutants)}] {m['id']}"
        if "equivalent" in m:
            results["equivalent"].append(m["id"])
            print(f"{label}: equivalent ({m['equivalent']})", flush=True)
            continue
        if "sanitizer" in m:
            results["sanitizer"].append(m["id"])
            print(f"{label}: caught by the sanitizer builds ({m['sanitizer']})", flush=True)
            continue

        path = ROOT / m["file"]
        original = path.read_text()
        lines = original.split("\n")
        matching = [i for i, line in enumerate(lines) if m["from"] in line]
        if m.get("occurrence"):
            nth = int(m["occurrence"])
            matching = [matching[nth - 1]] if 0 < nth <= len(matching) else []
        if len(matching) != 1 or lines[matching[0]].count(m["from"]) != 1:
            where = "no line" if not matching else f"{len(matching)} lines" if len(matching) > 1 else "one line twice"
            results["stale"].append(m["id"])
            print(f"{label}: STALE, its text matches {where} of {m['file']}", flush=True)
            continue

        suites = [s.strip() for s in m["suites"].split(",") if s.strip()]
        unknown = [s for s in suites if s not in TARGETS]
        if unknown:
            sys.exit(f"mutant {m['id']}: unknown suites {unknown}")
        targets = sorted({t for s in suites for t in TARGETS[s]})

        lines[matching[0]] = lines[matching[0]].replace(m["from"], m["to"])
        try:
            path.write_text("\n".join(lines))
            built = build(args.build_dir, targets)
            if built.returncode != 0:
                results["stillborn"].append(m["id"])
                print(f"{label}: STILLBORN (does not compile)", flush=True)
                continue
            # A fault that makes a test loop forever kills it by its time-out; the first failing test
            # is enough to call the mutant killed.
            command = ["ctest", "--test-dir", args.build_dir, "-j", "2", "--timeout", "120", "--stop-on-failure",
                       "-L", "|".join(suites)]
            if m.get("tests"):
                command += ["-R", m["tests"]]
            tested = run(["bash", "scripts/with-display.sh"] + command)
            killers = failed_tests(tested.stdout)
            if tested.returncode != 0 and killers:
                results["killed"].append(m["id"])
                shown = ", ".join(killers[:4]) + (f" and {len(killers) - 4} more" if len(killers) > 4 else "")
                print(f"{label}: killed by {shown}", flush=True)
            elif tested.returncode != 0 or "No tests were found" in tested.stdout + tested.stderr:
                sys.exit(f"{label}: the suites did not run:\n{tested.stdout[-2000:]}{tested.stderr[-2000:]}")
            else:
                results["survived"].append(m["id"])
                print(f"{label}: SURVIVED", flush=True)
        finally:
            path.write_text(original)

    # Leaves the build as the clean tree builds it.
    build(args.build_dir, sorted({t for m in mutants for s in m["suites"].split(",") if s.strip() in TARGETS
                                  for t in TARGETS[s.strip()]}))

    minutes = (time.monotonic() - started) / 60
    print()
    print(f"mutants: {len(mutants)}  killed: {len(results['killed'])}  equivalent: {len(results['equivalent'])}  "
          f"caught by the sanitizer builds: {len(results['sanitizer'])}  survived: {len(results['survived'])}  stale: {len(results['stale'])}  "
          f"stillborn: {len(results['stillborn'])}  ({minutes:.1f} min)")
    for kind in ("survived", "stale", "stillborn"):
        if results[kind]:
            print(f"{kind}: {', '.join(results[kind])}")
    return 1 if results["survived"] or results["stale"] or results["stillborn"] else 0


if __name__ == "__main__":
    sys.exit(main())
