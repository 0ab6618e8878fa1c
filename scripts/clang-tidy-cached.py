#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-only
"""Runs clang-tidy over the sources of a build's compile_commands.json, one
process per core, and skips a source whose exact input passed before.

The input of a source is everything that can change clang-tidy's verdict: the
preprocessed text with its comments (so every header it includes, and every
NOLINT), its compile command, the .clang-tidy in force and clang-tidy's
version. A source that passes is recorded under the hash of that input in the
cache folder; a source that fails is never recorded, so it is checked again
on every run until it passes.

    clang-tidy-cached.py BUILD REGEX... [--jobs N] [--cache DIR] [--log FILE] [--root DIR]

REGEX: regular expressions; a source is checked when one matches its path.
Exit code 0 when every source passed, 1 when one did not (its findings are
printed), 2 when the command line makes no sense.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocessing_command(arguments):
    """The compile command turned into one that writes the preprocessed text,
    comments kept, to standard output: no compiler launcher, no output file."""
    words = list(arguments)
    if words and os.path.basename(words[0]) in ("ccache", "sccache"):
        words = words[1:]
    result = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-c", "-MD", "-MMD") or word.startswith("-o"):
            continue
        result.append(word)
    return result + ["-E", "-C"]


def input_hash(entry, common, places):
    """The hash of a source's input, with the build's and the checkout's
    folders written as placeholders: another clone of the same commit, built
    in its own folder, has the same inputs."""
    arguments = arguments_of(entry)
    preprocessed = subprocess.run(preprocessing_command(arguments), cwd=entry["directory"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if preprocessed.returncode != 0:
        return None  # cannot tell what it reads: check it
    text = "\0".join(arguments).encode() + b"\0" + preprocessed.stdout
    for place, placeholder in places:
        text = text.replace(place, placeholder)
    return hashlib.sha256(common + text).hexdigest()


def check(entry, build, cache, common, places):
    key = input_hash(entry, common, places)
    marker = os.path.join(cache, key) if key else None
    if marker and os.path.exists(marker):
        return entry["file"], True, True, ""
    tidy = subprocess.run(["clang-tidy", "--quiet", "-p", build, entry["file"]], cwd=entry["directory"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    output = tidy.stdout.decode(errors="replace")
    passed = tidy.returncode == 0
    if passed and marker:
        with open(marker + ".tmp", "w", encoding="utf-8") as record:
            record.write(entry["file"] + "\n")
        os.replace(marker + ".tmp", marker)
    return entry["file"], passed, False, output


def main():
    parser = argparse.ArgumentParser(description="clang-tidy, in parallel, skipping inputs that passed before")
    parser.add_argument("build")
    parser.add_argument("patterns", nargs="+")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--cache", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "tavren-clang-tidy"))
    parser.add_argument("--log")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the checkout's folder (default: the one holding this script)")
    options = parser.parse_args()
    build = os.path.realpath(options.build)
    root = os.path.realpath(options.root)
    # The longer first, as the build folder usually lies in the checkout.
    places = sorted([(build.encode(), b"@BUILD@"), (root.encode(), b"@ROOT@")], key=lambda p: -len(p[0]))

    with open(os.path.join(options.build, "compile_commands.json"), encoding="utf-8") as commands:
        entries = json.load(commands)
    wanted = re.compile("|".join("(?:%s)" % pattern for pattern in options.patterns))
    entries = [entry for entry in entries if wanted.search(entry["file"])]
    if not entries:
        print("clang-tidy: no source matches", file=sys.stderr)
        return 2

    os.makedirs(options.cache, exist_ok=True)
    version = subprocess.run(["clang-tidy", "--version"], stdout=subprocess.PIPE, check=True).stdout
    # The configuration in force: the .clang-tidy files in the sources'
    # common folder and every folder above it.
    configuration = b""
    folder = os.path.commonpath([entry["file"] for entry in entries])
    while True:
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.exists(candidate):
            with open(candidate, "rb") as config:
                configuration += config.read()
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    common = version + b"\0" + configuration + b"\0"

    failed = []
    reused = 0
    log = open(options.log, "w", encoding="utf-8") if options.log else None
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for source, passed, cached, output in pool.map(
                lambda entry: check(entry, build, options.cache, common, places), entries):
            reused += cached
            if log and output:
                log.write(output)
            if not passed:
                failed.append((source, output))
    if log:
        log.close()
    print("clang-tidy: %d sources, %d of them unchanged since they passed" % (len(entries), reused))
    for source, output in failed:
        findings = sorted({line for line in output.splitlines() if re.search(r"(warning|error):", line)})
        print("\n".join(findings) if findings else source + ": clang-tidy failed\n" + output)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
