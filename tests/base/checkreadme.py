#!/usr/bin/env python3
"""Fails, naming each, for the switches, settings keys and scripts that README.md names and the
tree does not have. Run as: checkreadme.py <source root>

- a switch: a text in backticks that starts with "-" (`-rsp`, `-import <folder>`), or a dash
  word of a run of our commands (`./veltonimar --stop-db`); its text up to a blank, with a
  trailing "=" kept, must occur in the program's switches or in the run and test commands;
- a settings key: a text in backticks or double quotes that is a whole "Section/Key" path
  starting with a capital ("StartAndClose/HideWhenClosed", "DB/Values/host") must occur in src/;
- a script: a path of scripts/ or tools/, or ./veltonimar and ./test.sh, must exist.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)) + "/../.."
readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()


def read_tree(folder, suffixes):
    texts = []
    for base, _, files in os.walk(os.path.join(root, folder)):
        for name in files:
            if name.endswith(suffixes):
                with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                    texts.append(f.read())
    return "\n".join(texts)


sources = read_tree("src", (".cpp", ".h", ".ui"))
commands = "\n".join(
    open(os.path.join(root, name), encoding="utf-8").read()
    for name in ("veltonimar", "test.sh") if os.path.isfile(os.path.join(root, name)))
switch_texts = sources + "\n" + commands

problems = []
spans = re.findall(r"`([^`\n]+)`", readme)
quoted = re.findall(r'"([^"\n]+)"', readme)

for span in spans:
    words = span.split()
    if not words:
        continue
    # Our switches: a span that is a switch, or a run of our commands; the switches of other
    # tools (`cmake --install ...`) are theirs.
    if words[0].startswith("-"):
        words = words[:1]
    elif words[0] in ("./veltonimar", "veltonimar", "./test.sh"):
        words = words[1:]
    else:
        continue
    for word in words:
        if not re.match(r"^--?[a-z][a-z0-9-]*=?", word):
            continue
        switch = re.match(r"^--?[a-z][a-z0-9-]*=?", word).group(0)
        if '"' + switch not in switch_texts and "'" + switch not in switch_texts \
                and switch + ")" not in commands:
            problems.append("switch %s is not the program's nor a command's" % switch)

key = re.compile(r"^[A-Z][A-Za-z0-9]*(/[A-Za-z][A-Za-z0-9_]*)+$")
for text in spans + quoted:
    if key.match(text) and '"' + text + '"' not in sources:
        problems.append("settings key %s is not in src/" % text)

for script in set(re.findall(r"(?<![\w/.])((?:scripts|tools|bench)/[\w./-]+\.(?:sh|py|cpp))", readme)):
    if not os.path.isfile(os.path.join(root, script)):
        problems.append("script %s is not in the tree" % script)
for command in set(re.findall(r"(?<![\w/])\./(veltonimar|test\.sh)\b", readme)):
    if not os.path.isfile(os.path.join(root, command)):
        problems.append("command ./%s is not in the tree" % command)

for p in sorted(set(problems)):
    print("README: " + p)
sys.exit(1 if problems else 0)
