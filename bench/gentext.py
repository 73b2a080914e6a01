#!/usr/bin/env python3
"""Writes a realistic C-like source text and an edited copy of it.

gentext.py [--distinct N] LINES BLANKFRACTION EDITS SEED OLD NEW [DESC]
  --distinct N   every line is one of N distinct table rows instead
  LINES          number of lines of the original
  BLANKFRACTION  share of blank lines (0.5 gives the half-blank text)
  EDITS          scattered edits (changed, inserted and deleted lines)
  OLD, NEW       the original and the edited text (LF line ends)
  DESC           optionally, a vlfixture description storing OLD as one version
About 10-20 % of the non-blank lines repeat (braces, returns, breaks)."""
import random
import sys

args = sys.argv[1:]
distinct = 0
if args and args[0] == "--distinct":
    distinct = int(args[1])
    args = args[2:]
lines, blank, edits, seed = int(args[0]), float(args[1]), int(args[2]), int(args[3])
old_path, new_path = args[4], args[5]
desc_path = args[6] if len(args) > 6 else None
rnd = random.Random(seed)
repeats = ["}", "{", "    return 0;", "        break;", "    }", "#endif", "    else"]
words = ["count", "index", "buffer", "length", "result", "value", "offset", "flags", "state"]
text = []
for k in range(lines):
    r = rnd.random()
    if distinct:
        text.append("%6d | entry of the table | %6d |" % (rnd.randrange(distinct), 7))
    elif r < blank:
        text.append("")
    elif r < blank + (1 - blank) * 0.15:
        text.append(rnd.choice(repeats))
    else:
        text.append("    %s_%d = %s(%s, %d);" % (rnd.choice(words), k, rnd.choice(words),
                                               rnd.choice(words), rnd.randint(0, 9999)))
new = list(text)
for e in range(edits):
    pos = rnd.randrange(len(new))
    kind = rnd.random()
    if kind < 0.4:
        new[pos] = new[pos] + " /* changed %d */" % e
    elif kind < 0.7:
        new.insert(pos, "    inserted_%d();" % e)
    else:
        del new[pos]
open(old_path, "w").write("".join(l + "\n" for l in text))
open(new_path, "w").write("".join(l + "\n" for l in new))
if desc_path:
    def esc(l):
        return l.replace("\\", "\\\\")
    with open(desc_path, "w") as d:
        d.write("source BENCH.C\nversion 1\ndate 315532800\n")
        for l in text:
            d.write("line " + esc(l) + "\\n\n")
