#!/usr/bin/env python3
"""Makes mutants by rule over the code and runs a random sample of them the way run-mutants.py runs
the hand-written list: one at a time in the clean tree, rebuilt, its suites run, the file restored.

    python3 tests/mutation/generate-mutants.py [--count N] [--seed S] [--write FILE] [--list-only]
                                               [--build-dir build] [FOLDER ...]

FOLDERs default to Source/engine Source/dsp Source/state and the window's read-outs. Rules, each
applied to one place of one line at a time:
  - a relational operator to its neighbour (>= to >, > to >=, <= to <, < to <=, == to !=, != to ==);
  - one clause of an && / || condition dropped (made true in an &&, false in an ||);
  - an integer literal plus or minus one;
  - a "+ 1" or "- 1" removed;
  - a statement that writes a member (name ending in no local-looking declaration) or a tree
    property (.setProperty) deleted;
  - std::abs, jmin, jmax, std::min and std::max removed (the call replaced by one of its arguments).
Mutants the compiler rejects are counted as stillborn, not as survivors. The sample is drawn with the
seed printed first, so a run can be repeated. Not part of the test command: a mutant rebuilds a file
and the unit program and runs the unit suite, about a minute each here.
"""

import argparse
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_FOLDERS = ["Source/engine", "Source/dsp", "Source/state", "Source/editor/ParameterReadout.cpp"]

RELATIONAL = {">=": ">", ">": ">=", "<=": "<", "<": "<=", "==": "!=", "!=": "=="}
CALLS = ["std::abs", "juce::jmin", "juce::jmax", "std::min", "std::max", "jmin", "jmax"]
DECLARATION = re.compile(r"^\s*(const\s+|static\s+|constexpr\s+)*(auto|int|float|double|bool|size_t|char|"
                         r"juce::\w+|std::\w+|[A-Z]\w*)[\s&*<]")


def code_lines(text):
    """Yields (index, line) of lines that hold code: not comments, not preprocessor lines."""
    in_block = False
    for index, line in enumerate(text.split("\n")):
        stripped = line.strip()
        if in_block:
            if "*/" in stripped:
                in_block = False
            continue
        if stripped.startswith("/*"):
            in_block = "*/" not in stripped
            continue
        if not stripped or stripped.startswith("//") or stripped.startswith("#") or stripped.startswith("*"):
            continue
        yield index, line


def without_trailing_comment(line):
    position = line.find("//")
    return line if position < 0 else line[:position]


def matching_paren(text, open_index):
    depth = 0
    for i in range(open_index, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def top_level_split(text, separators):
    """Splits text at separators outside parentheses and brackets; returns (pieces, separators)."""
    pieces, found, depth, start, i = [], [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0:
            for separator in separators:
                if text.startswith(separator, i):
                    pieces.append((start, i))
                    found.append(separator)
                    i += len(separator)
                    start = i
                    break
            else:
                i += 1
                continue
            continue
        i += 1
    pieces.append((start, len(text)))
    return pieces, found


def mutations_of(line):
    """Every rule's mutation of one line, as (rule, mutated line)."""
    code = without_trailing_comment(line)
    results = []

    for match in re.finditer(r" (>=|<=|==|!=|<|>) ", code):
        operator = match.group(1)
        results.append(("relational", line[: match.start(1)] + RELATIONAL[operator] + line[match.end(1):]))

    for keyword in re.finditer(r"\b(if|while) \(", code):
        open_index = keyword.end() - 1
        close = matching_paren(code, open_index)
        if close < 0:
            continue
        condition = code[open_index + 1 : close]
        pieces, separators = top_level_split(condition, [" && ", " || "])
        if not separators:
            continue
        for n, (start, end) in enumerate(pieces):
            joined_by = separators[n - 1] if n > 0 else separators[0]
            replacement = "true" if joined_by.strip() == "&&" else "false"
            mutated = condition[:start] + replacement + condition[end:]
            results.append(("clause", line[: open_index + 1] + mutated + line[close:]))

    for match in re.finditer(r"(?<![\w.])(\d+)(?![\w.])", code):
        value = int(match.group(1))
        for delta in (1, -1):
            if value + delta >= 0:
                results.append(("literal", line[: match.start(1)] + str(value + delta) + line[match.end(1):]))

    for match in re.finditer(r" [+-] 1(?![\w.])", code):
        results.append(("plus-minus-one", line[: match.start()] + line[match.end():]))

    stripped = code.strip()
    if stripped.endswith(";") and not stripped.startswith("return"):
        writes_member = re.match(r"^[\w.\[\]>-]+(\s*\[[^]]*\])*\s*(=|\+=|-=|\*=)\s", stripped) and not DECLARATION.match(code)
        if writes_member or ".setProperty (" in stripped:
            indent = line[: len(line) - len(line.lstrip())]
            results.append(("statement", indent + "; // deleted: " + stripped.replace("//", "/ /")))

    for call in CALLS:
        for match in re.finditer(r"(?<![\w:])" + re.escape(call) + r" \(", code):
            open_index = match.end() - 1
            close = matching_paren(code, open_index)
            if close < 0:
                continue
            pieces, _ = top_level_split(code[open_index + 1 : close], [", "])
            for start, end in pieces:
                argument = code[open_index + 1 + start : open_index + 1 + end]
                results.append(("call", line[: match.start()] + "(" + argument + ")" + line[close + 1 :]))
    return results


def generate(folders):
    mutants = []
    for folder in folders:
        path = ROOT / folder
        files = [path] if path.is_file() else sorted(list(path.rglob("*.cpp")) + list(path.rglob("*.h")))
        for file in files:
            relative = file.relative_to(ROOT).as_posix()
            lines = file.read_text().split("\n")
            for index, line in code_lines(file.read_text()):
                for n, (rule, mutated) in enumerate(mutations_of(line)):
                    if mutated == line:
                        continue
                    text = line.strip()
                    occurrence = sum(1 for other in lines[: index + 1] if text in other)
                    mutants.append({
                        "id": f"gen-{relative.replace('/', '-')}-{index + 1}-{rule}-{n}",
                        "file": relative,
                        "from": text,
                        "to": mutated.strip(),
                        "occurrence": str(occurrence),
                        "suites": "unit",
                        "rule": rule,
                    })
    return mutants


def read_verdicts(path=ROOT / "tests/mutation/generated-verdicts.txt"):
    """The verdicts on survivors, (kind, reason) by (file, from, to), or by (file, from, to,
    occurrence) where the same line stands in several places of a file and only one was judged. The
    kind is "equivalent" (no behaviour tells it apart) or "sanitizer" (a memory fault that only the
    sanitizer builds of the test command catch)."""
    verdicts = {}
    if not path.exists():
        return verdicts
    for block in path.read_text().split("\n\n"):
        fields = dict(line.split(": ", 1) for line in block.strip().split("\n") if ": " in line and not line.startswith("#"))
        kind = "equivalent" if "equivalent" in fields else "sanitizer" if "sanitizer" in fields else None
        if kind and {"file", "from", "to"} <= fields.keys():
            key = (fields["file"], fields["from"], fields["to"])
            verdicts[key + (fields["occurrence"],) if "occurrence" in fields else key] = (kind, fields[kind])
    return verdicts


def verdict_on(mutant, verdicts):
    key = (mutant["file"], mutant["from"], mutant["to"])
    return verdicts.get(key + (mutant["occurrence"],), verdicts.get(key))


def write_list(mutants, path):
    verdicts = read_verdicts()
    with open(path, "w") as out:
        out.write("# Generated by tests/mutation/generate-mutants.py\n\n")
        for m in mutants:
            for key in ("id", "file", "from", "to", "occurrence", "suites"):
                out.write(f"{key}: {m[key]}\n")
            verdict = verdict_on(m, verdicts)
            if verdict:
                out.write(f"{verdict[0]}: {verdict[1]}\n")
            out.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="*", default=DEFAULT_FOLDERS)
    parser.add_argument("--count", type=int, default=20, help="mutants to run, drawn at random")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--write", default="", help="write the sample's list to this file and keep it")
    parser.add_argument("--list-only", action="store_true", help="print the counts by folder and rule, run nothing")
    parser.add_argument("--build-dir", default="build")
    args = parser.parse_args()

    mutants = generate(args.folders)
    seed = args.seed if args.seed is not None else random.randrange(1 << 31)
    print(f"seed: {seed}")
    by_rule, by_folder = {}, {}
    for m in mutants:
        rule = m["rule"]
        by_rule[rule] = by_rule.get(rule, 0) + 1
        folder = m["file"].rsplit("/", 1)[0]
        by_folder[folder] = by_folder.get(folder, 0) + 1
    print(f"generated: {len(mutants)}  by rule: {by_rule}  by folder: {by_folder}")
    if args.list_only:
        return 0

    sample = random.Random(seed).sample(mutants, min(args.count, len(mutants)))
    list_path = Path(args.write) if args.write else Path(tempfile.mkstemp(suffix=".txt")[1])
    write_list(sample, list_path)
    print(f"sample of {len(sample)} in {list_path}", flush=True)
    return subprocess.run([sys.executable, str(ROOT / "tests/mutation/run-mutants.py"), "--list", str(list_path),
                           "--build-dir", args.build_dir], cwd=ROOT).returncode


if __name__ == "__main__":
    sys.exit(main())
