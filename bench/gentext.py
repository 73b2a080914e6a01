#!/usr/bin/env python3
"""Writes a realistic C-like source text and an edited copy of it.

gentext.py LINES BLANKFRACTION EDITS SEED OLD NEW [DESC]
  LINES          number of lines of the original
  BLANKFRACTION  share of blank lines (0.5 gives the half-blank text)
  EDITS          scattered edits (changed, inserted and deleted lines)
  OLD, NEW       the original and the edited text (LF line ends)
  DESC           optionally, a vlfixture description storing OLD as one version
About 10-20 % of the non-blank lines repeat (braces, returns, breaks)."""
import random
import sys

lines, blank, edits, seed = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
old_path, new_path = sys.argv[5], sys.argv[6]
desc_path = sys.argv[7] if len(sys.argv) > 7 else None
rnd = random.Random(seed)
repeats = ["}", "{", "    return 0;", "        break;", "    }", "#endif", "    else"]
words = ["count", "index", "buffer", "length", "result", "value", "offset", "flags", "state"]
text = []
for k in range(lines):
    r = rnd.random()
    if r < blank:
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
