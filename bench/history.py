#!/usr/bin/env python3
"""Writes one evolving C-like history twice: as a vlfixture description and
as a git fast-import stream, the same versions with the same dates.

history.py LINES VERSIONS EDITS SEED DESC STREAM
  LINES     lines of the first version
  VERSIONS  number of versions, each derived from the one before
  EDITS     scattered edits per version (changed, inserted, deleted lines)
Lines end in CR LF in both, as the archives store them."""
import random
import sys

lines, versions, edits, seed = (int(a) for a in sys.argv[1:5])
desc_path, stream_path = sys.argv[5], sys.argv[6]
rnd = random.Random(seed)
repeats = ["}", "{", "    return 0;", "        break;", "    }", "#endif", "    else", ""]
words = ["count", "index", "buffer", "length", "result", "value", "offset", "flags", "state"]


def fresh(k):
    if rnd.random() < 0.25:
        return rnd.choice(repeats)
    return "    %s_%d = %s(%s, %d);" % (rnd.choice(words), k, rnd.choice(words),
                                       rnd.choice(words), rnd.randint(0, 9999))


text = [fresh(k) for k in range(lines)]
desc = open(desc_path, "w")
stream = open(stream_path, "wb")
desc.write("source BENCH.C\ndescription benchmark history\n")
serial = lines
for r in range(1, versions + 1):
    if r > 1:
        for e in range(edits):
            pos = rnd.randrange(len(text))
            kind = rnd.random()
            serial += 1
            if kind < 0.4:
                text[pos] = fresh(serial)
            elif kind < 0.7:
                text.insert(pos, fresh(serial))
            elif len(text) > 1:
                del text[pos]
    date = 631152000 + r * 3600
    desc.write("version %d\n" % r)
    if r > 1:
        desc.write("parent %d\n" % (r - 1))
    desc.write("date %d\ncomment revision %d\n" % (date, r))
    desc.write("".join("text " + l.replace("\\", "\\\\") + "\n" for l in text))
    body = "".join(l + "\r\n" for l in text).encode()
    msg = ("revision %d\n" % r).encode()
    stream.write(b"commit refs/heads/master\n")
    stream.write(b"committer Bench <bench@example.org> %d +0000\n" % date)
    stream.write(b"data %d\n%s" % (len(msg), msg))
    stream.write(b"M 100644 inline BENCH.C\ndata %d\n%s\n" % (len(body), body))
desc.close()
stream.close()
