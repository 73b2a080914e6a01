// Difference engine: the tree of runs, built without the per-pair tree walk.
//
// The plain form of the engine walks the whole tree for every equal pair.
// This one keeps a little state beside the tree from which each pair's
// outcome follows in constant time, and skips pairs that cannot change the
// tree, and it takes the rows that only lengthen the newest run without
// its per-row bookkeeping (F12). Lines are numbered from 1 here (a in A, b
// in B); a "cell" is one matched pair inside a run, and its value is the
// length of the chain from the root down to and including that cell. The
// facts the code relies on, numbered so that the code can refer to them:
//
//  (F1) For a pair (a, b) the plain walk raises its value g to the largest
//       value of any cell in a column <= b. Cell values along a chain run
//       1, 2, 3, ... in strictly increasing columns, so with T[k] = smallest
//       column of a cell of value k, g(b) = max { k : T[k] <= b } and T is
//       strictly increasing.
//  (F2) The walk's best end point has count 1 + P, P the longest path among
//       the nodes whose last cell lies before (a, b) (row < a, column < b);
//       its chosen parent is the first of those in preorder with path P.
//       The pair changes the tree exactly when g(b) < 1 + P, that is when
//       T[P + 1] > b. (The best length of the row never exceeds g, so its
//       own exit adds nothing; only a failed allocation, which claims the
//       count without making the cell, is remembered for the rest of the
//       row.)
//  (F3) A node end e (column c, path P) with T[P + 1] <= c + 1 is "dead":
//       every later pair beyond it has g >= P + 1, so e can neither give
//       the winning P nor be a chosen parent. Dead ends are dropped; since
//       T only falls, they stay dead.
//  (F4) Live ends sit in distinct columns, and in column order their paths
//       never fall. So P for column b is the path of the nearest live end
//       left of b, and the candidates for the parent are the run of live
//       ends with that same path ending there.
//  (F5) Nodes made or lengthened in row a end in row a and are not seen by
//       the other pairs of row a; they join the live ends when the row
//       changes. An end lengthened in row a had path P' with a cell of value
//       P' + 1 already in T, so leaving its old end out changes nothing.
//  (F6) A new node goes right after its parent in preorder (it is the
//       first child) and existing nodes never change their relative order.
//       Only live ends and the ends of the current row are ever compared,
//       and a new node's parent is a live end, so a list of just those in
//       preorder is enough: a new node goes right after its parent there
//       too. Each entry has a label that grows along the list; a new entry
//       takes a label between its parent's and the next entry's, and when
//       there is no room a stretch of labels after the parent is spread out
//       again. Which of two ends comes first is then one comparison.
//  (F7) After a pair at column b with nearest live end e (path P), no pair
//       of the same row up to the next live end with a longer path can
//       change anything: there P stays the same while g(b) >= P + 1.
//  (F8) A row with line s changes the tree only at pairs (a, b) where b is
//       the first position of s after some live end e and b < T[P_e + 1]:
//       the "window" (c, T[P + 1]) of e must hold s. Windows only shrink,
//       so once a window has lost s it never holds it again.
//  (F9) The live ends of one path P form a "run" of neighbouring live
//       columns (F4). An end joins its run only at the left (its column is
//       where T[P] just fell), and ends leave a run only from the right
//       (F3 kills every end of path P from the new T[P + 1] - 1 on). So the
//       first in preorder among the run's ends left of b is the rightmost
//       "record" left of b, a record being an end that comes first in
//       preorder among all the ends of its run to its left. A new end drops
//       the records it comes before, nearest first; each end is dropped at
//       most once.
//  (F10) The leftmost end of each run is marked too: the first live end
//       right of e with a longer path is the next marked column.
//  (F11) A node that is no live end (or one made in the current row) and
//       no ancestor of one can never again be a parent, be lengthened or be
//       compared (F3, F6), and the chain DiffSelect picks ends at a live end
//       (an end of the longest path never dies). Such nodes are let go of
//       between rows once the nodes held pass a threshold: the nodes kept
//       are moved down in age order, so node numbers still grow with age,
//       and their child lists are made again from the nodes kept. A node
//       whose children were all let go keeps the mark that it had some,
//       since a run with children is never lengthened.
//  (F12) Say the first pair of a new row a is (a, c + 1), where a live end
//       X in column c (path P) ends in row a - 1 and has no children. X's
//       last cell set T[P] = c in row a - 1, so no end of path P lies left
//       of it: X is the record, and the pair lengthens X. If the rows after
//       go on the same way, each again through X (T[P + q] = c + q is set,
//       and T[P + q + 1] > c + q + 1 since T was strictly increasing with
//       T[P + q] > c + q, so X stays live, keeps the pair's change and is
//       the only end of its path left of its next pair), each row also
//       drops X's old end and the live ends right of it with X's old path,
//       and marks X live one column on. Right of c the live ends have paths
//       >= P that never fall, so all those rows together drop the ones with
//       a path below X's final one, a leading stretch of them; the sets'
//       other changes cancel. So the engine keeps T and X up to date row by
//       row and changes the sets once, when the stretch ends ("settles");
//       until then the sets still hold X in column c and the ends to be
//       dropped. A row with more pairs is taken this way only when the
//       line's table (F8) shows that no live end besides X has a window
//       holding the line, so that no other pair changes anything. Ends the
//       settling would drop do not disturb that test: T is already lowered
//       for them, which leaves their windows empty, so they are dropped
//       from the table.
#include "diffngin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kGone = 0xFFFFFFFEu;  // first child: had children, none held
constexpr uint32_t kInf = 0x20000;  // beyond every column
constexpr uint32_t kColumns = 65536;  // columns 0 (the root) .. 65535
constexpr uint32_t kBlockBits = 12;
constexpr uint32_t kBlockSize = 1u << kBlockBits;
constexpr uint32_t kMaxNodes = (1u << 28) - 1;  // held at once
constexpr uint32_t kMaxBlocks = (kMaxNodes >> kBlockBits) + 1;
constexpr uint32_t kCollectDefault = 1u << 20;

// Labels of the list of ends in preorder (F6): the root has 0, and a list
// that is labelled afresh gets one step per entry.
constexpr uint64_t kLabelEnd = 1ull << 63;
constexpr uint64_t kLabelStep = 1ull << 32;

// One run. Links are node numbers (0 is the root) to keep nodes small.
struct Node {
  uint32_t parent;
  uint32_t firstChild;   // kNone, kGone or a node
  uint32_t nextSibling;
  uint32_t slot;         // its entry in the list of ends, or kNone
  uint16_t a;
  uint16_t b;
  uint16_t length;
  uint16_t pathLen;      // lengths from the root down to this node, inclusive
};
static_assert(sizeof(Node) == 24, "nodes are 24 bytes");

inline uint32_t FirstHeld(uint32_t child) { return child == kGone ? kNone : child; }

// An entry of the list of ends in preorder; entries are numbered, and free
// ones are chained through next. The live ends sit in distinct columns and
// the ends of one row too, so twice the columns are enough.
struct Slot {
  uint64_t label;
  uint32_t prev;
  uint32_t next;
};
constexpr uint32_t kSlots = 2 * 65536 + 2;

inline int Clz(uint64_t x) { return __builtin_clzll(x); }
inline int Ctz(uint64_t x) { return __builtin_ctzll(x); }

// A set of columns 0 .. 65535 with nearest-member queries in a few word
// operations: one bit per column and two summary levels above it.
struct ColumnSet {
  uint64_t l0[kColumns / 64];
  uint64_t l1[kColumns / 4096];
  uint64_t l2;

  bool Has(uint32_t c) const { return (l0[c >> 6] >> (c & 63)) & 1; }
  void Add(uint32_t c) {
    l0[c >> 6] |= 1ull << (c & 63);
    l1[c >> 12] |= 1ull << ((c >> 6) & 63);
    l2 |= 1ull << (c >> 12);
  }
  void Remove(uint32_t c) {
    uint32_t w = c >> 6;
    l0[w] &= ~(1ull << (c & 63));
    if (l0[w] == 0) {
      l1[w >> 6] &= ~(1ull << (w & 63));
      if (l1[w >> 6] == 0) l2 &= ~(1ull << (w >> 6));
    }
  }
  void Clear() {
    while (l2) {
      uint32_t s = Ctz(l2);
      while (l1[s]) {
        l0[(s << 6) + Ctz(l1[s])] = 0;
        l1[s] &= l1[s] - 1;
      }
      l2 &= l2 - 1;
    }
  }
  // Largest member below x (1 <= x <= 65536), or kNone.
  uint32_t Below(uint32_t x) const {
    uint32_t p = x - 1;
    uint32_t w = p >> 6;
    uint32_t bit = p & 63;
    uint64_t m = l0[w] & (bit == 63 ? ~0ull : ((2ull << bit) - 1));
    if (m) return (w << 6) + 63 - Clz(m);
    uint32_t s = w >> 6;
    uint64_t m1 = l1[s] & ((1ull << (w & 63)) - 1);
    if (!m1) {
      uint64_t m2 = l2 & ((1ull << s) - 1);
      if (!m2) return kNone;
      s = 63 - Clz(m2);
      m1 = l1[s];
    }
    uint32_t w2 = (s << 6) + 63 - Clz(m1);
    return (w2 << 6) + 63 - Clz(l0[w2]);
  }
  // Smallest member at or above x, or kNone.
  uint32_t From(uint32_t x) const {
    if (x >= kColumns) return kNone;
    uint32_t w = x >> 6;
    uint64_t m = l0[w] & (~0ull << (x & 63));
    if (m) return (w << 6) + Ctz(m);
    uint32_t s = w >> 6;
    uint32_t wb = w & 63;
    uint64_t m1 = wb == 63 ? 0 : l1[s] & (~0ull << (wb + 1));
    if (!m1) {
      uint64_t m2 = s == 15 ? 0 : l2 & (~0ull << (s + 1));
      if (!m2) return kNone;
      s = Ctz(m2);
      m1 = l1[s];
    }
    uint32_t w2 = (s << 6) + Ctz(m1);
    return (w2 << 6) + Ctz(l0[w2]);
  }
};

// Block 0 holds the root (node 0) and is never released.
Node gBlock0[kBlockSize] = {{kNone, kNone, kNone, 0, 0, 0, 0, 0}};
Node* gBlocks[kMaxBlocks] = {gBlock0};
uint32_t gCount = 1;  // nodes held, root included
uint32_t gMade = 0;   // nodes made in this comparison (at most one per pair)
uint32_t gLimit = kDiffDefaultNodeLimit;
uint32_t gCollectDefault = kCollectDefault;
uint32_t gCollectAt = kCollectDefault;  // nodes held that start a collection (F11)

// The chosen chain, root excluded, from DiffSelect; DiffNextRun reads it.
uint32_t gChain[kColumns];
Slot gSlot[kSlots];  // entry 0 is the root's, the head of the list
uint32_t gFreeSlot = kNone;  // first free entry below gSlotTop
uint32_t gSlotTop = 1;       // entries from here on were never used
uint32_t gChainLen = 0;
uint32_t gCursor = 0;

// Search state (F1-F10).
// T[k] for k = 1 .. gTop + 1, 0 when unset (beyond every column; see TAt).
// Paths never exceed gTop, so no entry beyond gTop + 1 is read, and the
// table is filled only as far as a comparison reaches: a short one touches
// a few of its pages. Every page a comparison touches for the first time
// costs about as much as a few hundred rows, so the state is kept small.
uint16_t gT[kColumns + 2];
uint32_t gTop = 0;            // highest k ever set since the last reset
// The live end in each column (valid where marked), with its list entry
// beside it, and its path: most questions about a live end need only
// these, and the nodes lie spread over much memory. The paths have an array
// of their own, as runs of live ends are scanned by path.
struct LiveEnd {
  uint32_t id;
  uint32_t slot;
};
LiveEnd gLiveEnd[kColumns];
uint16_t gLivePath[kColumns];
ColumnSet gLive;              // columns of the live ends
ColumnSet gRecords;           // the records among them (F9)
ColumnSet gFronts;            // the leftmost end of each run (F10)
uint32_t gDeferred[kColumns + 1];  // ends made in the current row (F5)
uint32_t gDeferredCount = 0;
uint32_t gRow = 0;       // current row a, 0 before the first pair
uint32_t gLastB = 0;     // last column seen in the row
uint32_t gSkipTo = 0;    // pairs of the row up to this column change nothing
uint32_t gFailBest = 0;  // best count a failed allocation claimed in the row
bool gReady = false;
uint32_t gLastEnd = kNone;  // column of the last end a row made (a guess, F12)

// A run being lengthened row after row while the sets stay behind (F12):
// the node, and the column where the sets still hold its end.
bool gLazy = false;
uint32_t gLazyNode = 0;
uint32_t gLazyColumn = 0;
// Numbers the lazy stretches: while one lasts no end is added to a table's
// set, so a table found quiet once stays so.
uint32_t gLazyStretch = 0;

// A line of A that B holds at least gFrequent times (blank lines, braces)
// would cost one probe per live end on every such row. For such a line the
// engine keeps, for its whole comparison, its positions in B (and in time
// the next position of the line after each column) and the set of live
// ends whose window still holds the line (F8), so that a row visits only
// those.
constexpr size_t kFrequentDefault = 512;
size_t gFrequent = kFrequentDefault;
constexpr uint32_t kMaxFrequent = 128;  // 65535 / kFrequentDefault
// A line that B holds a few times gets a light table: its positions and the
// same set of ends, but no next position per column. It only tells whether
// a row of the line changes anything besides lengthening the newest run
// (F12); such rows are otherwise fed by galloping. Light tables are kept
// while the tree is small (similar texts make a few dozen nodes) and all
// let go of once a comparison has made kLightNodes nodes.
constexpr uint32_t kMaxLight = 96;
constexpr uint32_t kLightNodes = 8192;
constexpr uint32_t kMaxTables = kMaxFrequent + kMaxLight;
// Every new end is offered to the table of each frequent line. That is
// cheap while the tree is small, but a text of a hundred lines that all
// come hundreds of times would pay a hundred times per node: once a
// comparison has made enough nodes to be collected, only the first two
// tables are kept and the other lines go by galloping, which gives the same
// pairs.
constexpr uint32_t kFrequentLines = 2;
uint32_t gFreqCap = kMaxFrequent;
bool gLightOff = false;  // no light tables any more in this comparison
// The next position per column is made only once FrequentRow has taken
// kNextAfterRows rows of the line, or once the comparison has made
// kLightNodes nodes: until then the positions are searched, and lines whose
// rows mostly lengthen the newest run (F12) never need it.
constexpr uint32_t kNextAfterRows = 64;
struct FrequentLine {
  uint32_t line;
  bool heavy;       // B holds the line gFrequent times or more
  uint32_t rows;    // rows of the line that FrequentRow took
  uint32_t size;    // columns covered by next; beyond them the line is absent
  uint16_t* next;   // first column after c holding the line, 0 if none; null
                    // until made
  uint16_t* pos;    // the positions in B (from 0), ascending, below 0xFFFF
  uint32_t count;   // how many
  uint32_t hint;    // index in the positions after the last one found on a run
  uint32_t quiet;   // the lazy stretch (F12) for which OthersQuiet held
  ColumnSet active; // live ends whose window may hold the line

  uint32_t After(uint32_t c) const {
    if (next) return c < size ? next[c] : 0;
    // First column after c, that is the first position >= c.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (pos[mid] < c) lo = mid + 1; else hi = mid;
    }
    return lo < count ? pos[lo] + 1u : 0;
  }
};

void MakeNext(FrequentLine* f);

void DeleteFrequent(FrequentLine* f) {
  free(f->next);
  free(f->pos);
  free(f);
}
FrequentLine* gFreq[kMaxTables];
uint32_t gFreqCount = 0;
uint32_t gHeavyCount = 0;  // tables with next positions among them
uint32_t gLightCount = 0;
constexpr uint32_t kFreqSlots = 512;
uint8_t gFreqSlot[kFreqSlots];  // hash of the line -> index + 1
uint32_t gFreqLine[kMaxTables];  // the line of each table, beside the slots

inline uint32_t SlotOf(uint32_t line) { return (line * 2654435761u) >> 23; }

// Files table k (from 0) in the hash of the lines.
void FileFrequent(uint32_t k) {
  uint32_t slot = SlotOf(gFreq[k]->line);
  while (gFreqSlot[slot] != 0) slot = (slot + 1) % kFreqSlots;
  gFreqSlot[slot] = static_cast<uint8_t>(k + 1);
  gFreqLine[k] = gFreq[k]->line;
}

// The table of a line, or null.
inline FrequentLine* TableOf(uint32_t line) {
  for (uint32_t slot = SlotOf(line);; slot = (slot + 1) % kFreqSlots) {
    uint8_t k = gFreqSlot[slot];
    if (k == 0) return nullptr;
    if (gFreqLine[k - 1] == line) return gFreq[k - 1];
  }
}

// Keeps at most `heavy` tables with next positions (the first ones made)
// and, unless `light` is false, every light table; the others are let go of.
void KeepTables(uint32_t heavy, bool light) {
  uint32_t kept = 0, heavyKept = 0, lightKept = 0;
  for (uint32_t k = 0; k < gFreqCount; ++k) {
    FrequentLine* f = gFreq[k];
    bool keep = f->heavy ? heavyKept < heavy : light;
    gFreq[k] = nullptr;
    if (!keep) {
      DeleteFrequent(f);
      continue;
    }
    if (f->heavy) ++heavyKept; else ++lightKept;
    gFreq[kept++] = f;
  }
  gFreqCount = kept;
  gHeavyCount = heavyKept;
  gLightCount = lightKept;
  memset(gFreqSlot, 0, sizeof gFreqSlot);
  for (uint32_t k = 0; k < gFreqCount; ++k) FileFrequent(k);
}

// Keeps the first kFrequentLines tables with next positions only, from now
// on.
void TrimFrequent() {
  gFreqCap = kFrequentLines;
  gLightOff = true;
  KeepTables(kFrequentLines, false);
}

inline Node& N(uint32_t id) { return gBlocks[id >> kBlockBits][id & (kBlockSize - 1)]; }

// Largest live column below x; the root keeps column 0, so there is one.
inline uint32_t LiveBelow(uint32_t x) { return gLive.Below(x); }

// Smallest live column above x, or kNone.
inline uint32_t LiveAbove(uint32_t x) { return gLive.From(x + 1); }

// T[k], kInf when unset.
inline uint32_t TAt(uint32_t k) {
  uint32_t t = gT[k];
  return t ? t : kInf;
}

inline uint32_t PathAt(uint32_t c) { return gLivePath[c]; }

// Whether end u comes before end v in preorder (F6).
inline bool ComesFirst(uint32_t u, uint32_t v) { return gSlot[N(u).slot].label < gSlot[N(v).slot].label; }

// Labels every entry afresh, one step apart along the list.
void RelabelAll() {
  uint64_t label = 0;
  for (uint32_t s = 0; s != kNone; s = gSlot[s].next, label += kLabelStep) gSlot[s].label = label;
}

// Spreads out the labels after entry p so that an entry fits right after
// it: the shortest stretch of the entries after p (doubling its length)
// whose labels leave each of them a gap larger than the stretch is long is
// labelled again at even gaps. The space after the last entry counts a
// step per entry; when even the whole rest of the list is too crowded, the
// whole list is labelled afresh.
void MakeRoomAfter(uint32_t p) {
  const uint64_t from = gSlot[p].label;
  uint32_t last = p;  // last entry of the stretch
  uint64_t m = 0;     // entries in the stretch after p
  for (uint64_t want = 1;; want *= 2) {
    while (m < want && gSlot[last].next != kNone) {
      last = gSlot[last].next;
      ++m;
    }
    uint32_t after = gSlot[last].next;
    uint64_t end;
    if (after != kNone) {
      end = gSlot[after].label;
    } else {
      uint64_t room = kLabelEnd - gSlot[last].label;
      uint64_t need = kLabelStep * (m + 2);
      end = room > need ? gSlot[last].label + need : kLabelEnd;
    }
    uint64_t gap = (end - from) / (m + 2);
    if (gap > m + 1) {
      uint64_t label = from + gap;
      for (uint32_t q = gSlot[p].next; m > 0; q = gSlot[q].next, --m) {
        label += gap;
        gSlot[q].label = label;
      }
      return;
    }
    if (after == kNone) {
      RelabelAll();
      return;
    }
  }
}

// The label space right after entry p: its label and the next entry's (or
// two steps beyond p for the last entry).
inline uint64_t RoomAfter(uint32_t p, uint64_t* lo) {
  uint32_t s = gSlot[p].next;
  *lo = gSlot[p].label;
  if (s != kNone) return gSlot[s].label;
  return kLabelEnd - *lo > 2 * kLabelStep ? *lo + 2 * kLabelStep : kLabelEnd;
}

// Gives node z an entry right after that of node p.
void ListAfter(uint32_t p, uint32_t z) {
  uint32_t ps = N(p).slot;
  uint64_t lo;
  uint64_t hi = RoomAfter(ps, &lo);
  if (hi - lo < 2) {
    MakeRoomAfter(ps);
    hi = RoomAfter(ps, &lo);
  }
  uint32_t zs = gFreeSlot;
  if (zs != kNone) gFreeSlot = gSlot[zs].next;
  else zs = gSlotTop++;
  uint32_t next = gSlot[ps].next;
  gSlot[zs] = Slot{lo + (hi - lo) / 2, ps, next};
  gSlot[ps].next = zs;
  if (next != kNone) gSlot[next].prev = zs;
  N(z).slot = zs;
}

// Takes node id out of the list of ends: it is no end any more.
void Unlist(uint32_t id) {
  uint32_t s = N(id).slot;
  if (s == kNone || id == 0) return;
  uint32_t prev = gSlot[s].prev, next = gSlot[s].next;
  gSlot[prev].next = next;
  if (next != kNone) gSlot[next].prev = prev;
  gSlot[s].next = gFreeSlot;
  gFreeSlot = s;
  N(id).slot = kNone;
}

// Next node after id in preorder (children newest first), or kNone.
uint32_t PreorderNext(uint32_t id) {
  const Node& n = N(id);
  if (FirstHeld(n.firstChild) != kNone) return n.firstChild;
  for (uint32_t c = id; c != 0; c = N(c).parent)
    if (N(c).nextSibling != kNone) return N(c).nextSibling;
  return kNone;
}

uint32_t AllocNode() {
  if (gMade >= gLimit) return kNone;
  uint32_t id = gCount;
  uint32_t blk = id >> kBlockBits;
  if (blk >= kMaxBlocks) return kNone;
  if (gBlocks[blk] == nullptr) {
    gBlocks[blk] = new (std::nothrow) Node[kBlockSize];
    if (gBlocks[blk] == nullptr) return kNone;
  }
  ++gCount;
  ++gMade;
  return id;
}

void ResetRoot() {
  Node& r = gBlock0[0];
  r.parent = r.firstChild = r.nextSibling = kNone;
  r.slot = 0;
  r.a = r.b = r.length = r.pathLen = 0;
}

// A new live end in column c: the leftmost of its run (F9, F10).
void MarkLive(uint32_t c, uint32_t id) {
  const Node& n = N(id);
  uint32_t P = n.pathLen;
  gLiveEnd[c].id = id;
  gLivePath[c] = n.pathLen;
  gLiveEnd[c].slot = n.slot;
  gLive.Add(c);
  // The old leftmost end of the run, if the run has others, is a record.
  uint32_t f = LiveAbove(c);
  if (f != kNone && PathAt(f) == P) {
    gFronts.Remove(f);
    const uint64_t label = gSlot[n.slot].label;
    for (uint32_t r = f; r != kNone && PathAt(r) == P && label < gSlot[gLiveEnd[r].slot].label;
         r = gRecords.From(r + 1)) {
      gRecords.Remove(r);
    }
  }
  gFronts.Add(c);
  gRecords.Add(c);
}

// Drops the live end in column c; only the rightmost ends of a run die. The
// caller takes it out of the list of ends unless it goes on as an end.
inline void Kill(uint32_t c) {
  gLive.Remove(c);
  gRecords.Remove(c);
  gFronts.Remove(c);
}

void ResetSearch() {
  if (!gReady) {
    gT[0] = gT[1] = 0;
    gReady = true;
  } else {
    memset(gT + 1, 0, (gTop + 1) * sizeof gT[0]);
  }
  gTop = 0;
  gLazyStretch = 0;
  gLive.Clear();
  gRecords.Clear();
  gFronts.Clear();
  KeepTables(0, false);
  gFreqCap = kMaxFrequent;
  gLightOff = false;
  gLazy = false;
  gLastEnd = kNone;
  gSlot[0] = Slot{0, kNone, kNone};
  gFreeSlot = kNone;
  gSlotTop = 1;
  MarkLive(0, 0);
  gDeferredCount = 0;
  gRow = gLastB = gSkipTo = gFailBest = 0;
}

void ReleaseNodes() {
  for (uint32_t blk = 1; blk < kMaxBlocks && gBlocks[blk] != nullptr; ++blk) {
    delete[] gBlocks[blk];
    gBlocks[blk] = nullptr;
  }
  gCount = 1;
  gMade = 0;
  gCollectAt = gCollectDefault;
  ResetRoot();
  gChainLen = gCursor = 0;
}

// Lets go of the nodes that no live end needs (F11); called between rows,
// when no end is deferred. Nothing happens when memory for the marks is
// short: the nodes are then simply kept.
void Collect() {
  const uint32_t count = gCount;
  const uint32_t words = (count + 63) / 64;
  uint64_t* mark = static_cast<uint64_t*>(calloc(words, sizeof(uint64_t)));
  uint32_t* before = static_cast<uint32_t*>(malloc(words * sizeof(uint32_t)));
  if (mark == nullptr || before == nullptr) {
    free(mark);
    free(before);
    uint64_t next = static_cast<uint64_t>(count) * 2;
    gCollectAt = next < kMaxNodes ? static_cast<uint32_t>(next) : kMaxNodes;
    return;
  }
  auto marked = [mark](uint32_t id) { return (mark[id >> 6] >> (id & 63)) & 1; };
  auto setMark = [mark](uint32_t id) { mark[id >> 6] |= 1ull << (id & 63); };
  // The live ends, then every ancestor: a parent is older than its child,
  // so one sweep down the node numbers reaches them all.
  setMark(0);
  for (uint32_t c = gLive.From(0); c != kNone; c = gLive.From(c + 1)) setMark(gLiveEnd[c].id);
  for (uint32_t id = count - 1; id > 0; --id) {
    if (marked(id)) setMark(N(id).parent);
  }
  uint32_t held = 0;
  for (uint32_t w = 0; w < words; ++w) {
    before[w] = held;
    held += static_cast<uint32_t>(__builtin_popcountll(mark[w]));
  }
  auto newId = [mark, before](uint32_t id) {
    uint64_t low = mark[id >> 6] & ((1ull << (id & 63)) - 1);
    return before[id >> 6] + static_cast<uint32_t>(__builtin_popcountll(low));
  };
  // Nodes move down in age order: a node's parent is older, so already in
  // place, and the slot a node moves to has already been read.
  N(0).firstChild = N(0).firstChild == kNone ? kNone : kGone;
  for (uint32_t id = 1; id < count; ++id) {
    if (!marked(id)) continue;
    Node n = N(id);
    n.parent = newId(n.parent);
    n.firstChild = n.firstChild == kNone ? kNone : kGone;
    n.nextSibling = kNone;
    N(newId(id)) = n;
  }
  // Child lists again, newest first: each node goes to the front of its
  // parent's list in age order.
  for (uint32_t id = 1; id < held; ++id) {
    Node& n = N(id);
    Node& p = N(n.parent);
    n.nextSibling = FirstHeld(p.firstChild);
    p.firstChild = id;
  }
  for (uint32_t c = gLive.From(0); c != kNone; c = gLive.From(c + 1)) {
    gLiveEnd[c].id = newId(gLiveEnd[c].id);
  }
  free(mark);
  free(before);
  gCount = held;
  // Collect again once as many nodes have been made as are kept now, and
  // at the threshold at the earliest, so each collection frees at least
  // half of what it looks at.
  uint64_t next = static_cast<uint64_t>(held) * 2;
  if (next < gCollectDefault) next = gCollectDefault;
  gCollectAt = next < kMaxNodes ? static_cast<uint32_t>(next) : kMaxNodes;
}

// The ends of the finished row join the live ends, unless already dead.
void FlushRow() {
  for (uint32_t k = 0; k < gDeferredCount; ++k) {
    uint32_t id = gDeferred[k];
    const Node& n = N(id);
    uint32_t c = n.b + n.length - 1u;
    gLastEnd = c;
    uint32_t t = TAt(n.pathLen + 1u);
    if (t <= c + 1u) {
      Unlist(id);
      continue;
    }
    MarkLive(c, id);
    // A column left in a set whose window no longer holds the line is
    // dropped when FrequentRow meets it, which checks every member anew.
    for (uint32_t f = 0; f < gFreqCount; ++f) {
      uint32_t b = gFreq[f]->After(c);
      if (b != 0 && b < t) gFreq[f]->active.Add(c);
    }
  }
  gDeferredCount = 0;
}

// Starts row a if it is new. Returns false for a pair to be ignored.
inline bool EnterRow(uint32_t a) {
  if (a == gRow) return true;
  if (a < gRow) return false;
  FlushRow();
  if (gCount >= gCollectAt) {
    Collect();
    TrimFrequent();
  }
  if (!gLightOff && gMade >= kLightNodes) {
    // Not similar texts: every new end is offered to every table from now
    // on, which wants the next positions.
    gLightOff = true;
    KeepTables(kMaxFrequent, false);
    for (uint32_t k = 0; k < gFreqCount; ++k)
      if (gFreq[k]->next == nullptr) MakeNext(gFreq[k]);
  }
  gRow = a;
  gLastB = gSkipTo = gFailBest = 0;
  return true;
}

// First live end right of column e whose path is longer than P, as a
// column, or kInf (F10); with kill set, the ends of path P passed on the
// way are dead (T[P + 1] has just become a column left of them) and are
// dropped.
uint32_t NextLonger(uint32_t e, uint32_t P, bool kill) {
  uint32_t f;
  if (!kill) {
    f = gFronts.From(e + 1);
  } else {
    f = LiveAbove(e);
    while (f != kNone && PathAt(f) == P) {
      Kill(f);
      Unlist(gLiveEnd[f].id);
      f = LiveAbove(f);
    }
  }
  return f == kNone ? kInf : f;
}

// One pair of the current row, column b beyond gLastB and gSkipTo.
int AddPair(uint32_t a, uint32_t b) {
  uint32_t e = LiveBelow(b);
  uint32_t eid = gLiveEnd[e].id;
  uint32_t P = gLivePath[e];
  if (TAt(P + 1) <= b || P + 1 <= gFailBest) {  // (F2): nothing changes
    gSkipTo = NextLonger(e, P, false);          // (F7)
    return 1;
  }
  // Parent: the first in preorder of the live ends of path P left of b (F9).
  uint32_t x = gLiveEnd[gRecords.Below(b)].id;
  Node* X = &N(x);
  uint32_t endId;
  if (X->firstChild == kNone && X->a + X->length == a && X->b + X->length == b) {
    ++X->length;
    ++X->pathLen;
    endId = x;
  } else {
    uint32_t z = AllocNode();
    if (z == kNone) {
      gFailBest = P + 1;  // as the walk would have claimed it for the row
      return 0;
    }
    X = &N(x);
    Node& Z = N(z);
    Z.parent = x;
    Z.firstChild = kNone;
    Z.nextSibling = FirstHeld(X->firstChild);
    Z.a = static_cast<uint16_t>(a);
    Z.b = static_cast<uint16_t>(b);
    Z.length = 1;
    Z.pathLen = static_cast<uint16_t>(P + 1);
    X->firstChild = z;
    ListAfter(x, z);
    endId = z;
  }
  // T[P + 1] becomes b: the ends of path P in columns >= b - 1 die (F3).
  if (e + 1 == b && eid != 0) {
    Kill(e);
    if (endId != eid) Unlist(eid);
    // Most often the run of e goes on into this pair: its old end leaves
    // the frequent-line sets now rather than when their rows meet it.
    for (uint32_t f = 0; f < gFreqCount; ++f) gFreq[f]->active.Remove(e);
  }
  gSkipTo = NextLonger(e, P, true);
  gT[P + 1] = static_cast<uint16_t>(b);
  if (P + 1 > gTop) {  // P <= gTop, so gTop grows by one
    gTop = P + 1;
    gT[gTop + 1] = 0;
  }
  gDeferred[gDeferredCount++] = endId;
  return 1;
}

// The column of the end of the run being lengthened lazily (F12).
inline uint32_t LazyEnd() {
  const Node& x = N(gLazyNode);
  return x.b + x.length - 1u;
}

// Lengthens run x, whose end lies in column b - 1 of row a - 1, by the m
// pairs (a, b) .. (a + m - 1, b + m - 1), each the only change of its row
// (F12): the node, T and the row are brought up to date, the sets are not.
inline void LengthenBy(uint32_t x, uint32_t a, uint32_t b, uint32_t m) {
  Node& n = N(x);
  uint32_t p = n.pathLen;
  n.length = static_cast<uint16_t>(n.length + m);
  n.pathLen = static_cast<uint16_t>(p + m);
  for (uint32_t q = 1; q <= m; ++q) gT[p + q] = static_cast<uint16_t>(b + q - 1);
  if (p + m > gTop) {
    gTop = p + m;
    gT[gTop + 1] = 0;
  }
  gRow = a + m - 1;
  gLastB = b + m - 1;
  gFailBest = 0;
}

// Starts lengthening run x, whose end the sets hold in column c, lazily.
inline void StartLazy(uint32_t x, uint32_t c) {
  gLazy = true;
  ++gLazyStretch;
  gLazyNode = x;
  gLazyColumn = c;
  gDeferred[gDeferredCount++] = x;
}

// Brings the sets to where the rows taken lazily would have left them
// (F12): the run's old end and the live ends right of it with a shorter
// path than the run's are dropped, the way the rows' pairs would have.
void Settle() {
  if (!gLazy) return;
  gLazy = false;
  const uint32_t c = gLazyColumn;
  const uint32_t path = N(gLazyNode).pathLen;
  Kill(c);
  for (uint32_t f = 0; f < gFreqCount; ++f) gFreq[f]->active.Remove(c);
  uint32_t f = LiveAbove(c);
  while (f != kNone && PathAt(f) < path) {
    Kill(f);
    Unlist(gLiveEnd[f].id);
    f = LiveAbove(f);
  }
  gSkipTo = f == kNone ? kInf : f;
}

// The run that the pair (a, b), taken as the first pair of the new row a,
// lengthens (F12): the live end in column b - 1, when it ends in row a - 1
// and has no children; otherwise kNone.
inline uint32_t Lengthens(uint32_t a, uint32_t b) {
  uint32_t c = b - 1;
  if (c == 0 || !gLive.Has(c)) return kNone;
  uint32_t x = gLiveEnd[c].id;
  const Node& n = N(x);
  if (n.firstChild != kNone || n.a + n.length != a) return kNone;
  return x;
}

// One pair (a, b), b a column: as DiffAddMatch, but a pair that lengthens
// the newest run as the first pair of its row is taken lazily (F12).
int AddSingle(uint32_t a, uint32_t b) {
  if (gLazy) {
    if (a == gRow + 1 && b == LazyEnd() + 1) {
      LengthenBy(gLazyNode, a, b, 1);
      return 1;
    }
    Settle();
  }
  const bool fresh = a > gRow;
  if (!EnterRow(a)) return 1;
  if (fresh) {
    uint32_t x = Lengthens(a, b);
    if (x != kNone) {
      StartLazy(x, b - 1);
      LengthenBy(x, a, b, 1);
      return 1;
    }
  }
  if (b <= gLastB) return 1;
  gLastB = b;
  if (b <= gSkipTo) return 1;
  return AddPair(a, b);
}

// Whether the positions js (those of the line of table f) hold position c;
// the table remembers where the last one was found.
inline bool HasPosition(FrequentLine* f, const uint16_t* js, size_t n, uint32_t c) {
  size_t h = f->hint;
  if (h < n && js[h] == c) {
    f->hint = static_cast<uint32_t>(h + 1);
    return true;
  }
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (js[mid] < c) lo = mid + 1; else hi = mid;
  }
  if (lo < n && js[lo] == c) {
    f->hint = static_cast<uint32_t>(lo + 1);
    return true;
  }
  return false;
}

// Whether no live end but the one the sets hold in column `skip` has a
// window holding the line of table f (F8, F12). Ends found without one are
// dropped from the table's set for good, as FrequentRow drops them.
bool OthersQuiet(FrequentLine* f, uint32_t skip) {
  for (uint32_t from = 0;;) {
    uint32_t m = f->active.From(from);
    if (m == kNone) return true;
    from = m + 1;
    if (m == skip) continue;
    if (gLive.Has(m)) {
      uint32_t b = f->After(m);
      if (b != 0 && b < TAt(gLivePath[m] + 1u)) return false;
    }
    f->active.Remove(m);
  }
}

// The pairs (a, js[k] + 1) of one row, skipping by galloping over js.
int GallopRow(uint32_t a, const uint16_t* js, size_t n) {
  size_t k = 0;
  int ok = 1;
  for (;;) {
    // Next index with js[k] + 1 > lim, found by galloping from k.
    uint32_t lim = gLastB > gSkipTo ? gLastB : gSkipTo;
    if (lim >= kColumns) return ok;
    if (js[k] < lim) {
      size_t lo = k, step = 1;  // js[lo] < lim
      while (lo + step < n && js[lo + step] < lim) {
        lo += step;
        step <<= 1;
      }
      size_t hi = lo + step < n ? lo + step : n;  // js[hi] >= lim or hi == n
      while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (js[mid] < lim) lo = mid; else hi = mid;
      }
      k = hi;
      if (k == n) return ok;
    }
    if (js[k] == 0xFFFF) return 0;
    uint32_t b = js[k] + 1u;
    gLastB = b;
    if (!AddPair(a, b)) ok = 0;
    if (++k == n) return ok;
  }
}

// The table of a line, made on its first row; null when the line gets
// none (memory short, too many tables, a light line once light tables are
// off), and the row then goes by galloping.
FrequentLine* FindFrequent(uint32_t line, const uint16_t* js, size_t n) {
  FrequentLine* found = TableOf(line);
  if (found) return found;
  const bool heavy = n >= gFrequent;
  const bool full = heavy ? gHeavyCount >= gFreqCap : n < 2 || gLightOff || gLightCount >= kMaxLight;
  if (full) return nullptr;
  // Zeroed memory that nothing touched yet stays untouched: the sets and
  // the table are written only where they are used.
  FrequentLine* f = static_cast<FrequentLine*>(calloc(1, sizeof(FrequentLine)));
  if (f == nullptr) return nullptr;
  f->line = line;
  f->heavy = heavy;
  // The positions up to the last one below 0xFFFF (the column beyond the
  // last one a line may have).
  uint32_t count = 0;
  while (count < n && js[count] + 1u < kColumns) ++count;
  f->pos = static_cast<uint16_t*>(malloc((count > 0 ? count : 1) * sizeof(uint16_t)));
  if (f->pos == nullptr) {
    free(f);
    return nullptr;
  }
  memcpy(f->pos, js, count * sizeof(uint16_t));
  f->count = count;
  for (uint32_t c = gLive.From(0); c != kNone; c = gLive.From(c + 1)) {
    uint32_t b = f->After(c);
    if (b != 0 && b < TAt(gLivePath[c] + 1u)) f->active.Add(c);
  }
  gFreq[gFreqCount++] = f;
  if (heavy) ++gHeavyCount; else ++gLightCount;
  FileFrequent(gFreqCount - 1);
  return f;
}

// Makes the next position per column of table f; nothing happens when
// memory is short (the positions are then searched).
void MakeNext(FrequentLine* f) {
  uint32_t last = f->count > 0 ? f->pos[f->count - 1] + 1u : 0;  // columns 0 .. last - 1
  f->next = static_cast<uint16_t*>(malloc((last > 0 ? last : 1) * sizeof(uint16_t)));
  if (f->next == nullptr) return;
  f->size = last;
  uint32_t prev = 0;
  for (uint32_t k = 0; k < f->count; ++k) {
    uint32_t b = f->pos[k] + 1u;
    for (uint32_t c = prev; c < b; ++c) f->next[c] = static_cast<uint16_t>(b);
    prev = b;
  }
}

// The pairs of one row of a frequent line: only the live ends whose window
// holds the line are looked at (F8), in column order.
int FrequentRow(uint32_t a, FrequentLine* f, int ok) {
  if (f->next == nullptr && ++f->rows >= kNextAfterRows) MakeNext(f);
  uint32_t from = 0;
  for (;;) {
    uint32_t c = f->active.From(from);
    if (c == kNone) return ok;
    from = c + 1;
    if (!gLive.Has(c)) {
      f->active.Remove(c);
      continue;
    }
    uint32_t b = f->After(c);
    if (b == 0 || TAt(gLivePath[c] + 1u) <= b) {
      f->active.Remove(c);
      continue;
    }
    if (b <= gLastB || b <= gSkipTo) continue;
    gLastB = b;
    if (!AddPair(a, b)) ok = 0;
    // Ends left of gSkipTo can only lead to pairs that its own window
    // covers, if any (F7).
    if (gSkipTo >= kColumns) return ok;
    if (gSkipTo > from) from = gSkipTo;
  }
}

}  // namespace

void DiffInit() {
  ReleaseNodes();
  ResetSearch();
}

int DiffAddMatch(uint16_t i, uint16_t j) {
  if (i == 0xFFFF || j == 0xFFFF) return 0;
  if (!gReady) ResetSearch();
  const uint32_t a = i + 1u, b = j + 1u;
  if (a == gRow && !gLazy) {  // more pairs of the row, the usual case when fed by pair
    if (b <= gLastB) return 1;
    gLastB = b;
    if (b <= gSkipTo) return 1;
    return AddPair(a, b);
  }
  return AddSingle(a, b);
}

int DiffAddLine(uint16_t i, const uint16_t* js, size_t n) {
  if (n == 0) return 1;
  if (js == nullptr || i == 0xFFFF) return 0;
  if (!gReady) ResetSearch();
  if (n == 1 && js[0] != 0xFFFF) return AddSingle(i + 1u, js[0] + 1u);
  Settle();
  if (!EnterRow(i + 1u)) return 1;
  return GallopRow(i + 1u, js, n);
}

int DiffAddLine(uint16_t i, uint32_t line, const uint16_t* js, size_t n) {
  if (n == 0) return 1;
  if (js == nullptr || i == 0xFFFF) return 0;
  if (!gReady) ResetSearch();
  const uint32_t a = i + 1u;
  if (n == 1 && js[0] != 0xFFFF) return AddSingle(a, js[0] + 1u);
  const bool lastOk = js[n - 1] != 0xFFFF;
  // A row whose only change lengthens the newest run (F12).
  if (gLazy) {
    if (a == gRow + 1 && lastOk) {
      FrequentLine* f = TableOf(line);
      uint32_t v = LazyEnd();
      if (f && HasPosition(f, js, n, v) &&
          (f->quiet == gLazyStretch || OthersQuiet(f, gLazyColumn))) {
        f->quiet = gLazyStretch;
        LengthenBy(gLazyNode, a, v + 1, 1);
        return 1;
      }
    }
    Settle();
  }
  const bool fresh = a > gRow;
  if (!EnterRow(a)) return 1;
  FrequentLine* f = FindFrequent(line, js, n);
  if (f && fresh && lastOk && gLastEnd != kNone) {
    uint32_t c = gLastEnd;
    if (HasPosition(f, js, n, c)) {
      uint32_t x = Lengthens(a, c + 1);
      if (x != kNone && OthersQuiet(f, c)) {
        StartLazy(x, c);
        f->quiet = gLazyStretch;
        LengthenBy(x, a, c + 1, 1);
        return 1;
      }
    }
  }
  if (f && f->heavy) return FrequentRow(a, f, lastOk ? 1 : 0);
  return GallopRow(a, js, n);
}

int DiffAddRows(uint16_t i, uint16_t j, uint32_t k, const uint32_t* runs, const uint16_t* positions) {
  if (!gReady) ResetSearch();
  int ok = 1;
  for (uint32_t q = 0; q < k;) {
    const uint32_t a = i + 1u + q, b = j + 1u + q;
    if (a > 0xFFFF || b > 0xFFFF) return 0;  // lines beyond 65535
    // Rows that only lengthen the newest run (F12), as DiffAddMatch and
    // DiffAddLine take them, counted first and then taken at once. Their
    // tests do not depend on T as the rows before them leave it, but for
    // ends that these rows drop, whose windows then only look larger.
    if (gLazy && a == gRow + 1 && b == LazyEnd() + 1) {
      const uint32_t room = 0xFFFF - (a > b ? a : b) + 1;
      uint32_t m = 0;
      for (; q + m < k && m < room; ++m) {
        const uint32_t run = runs[q + m];
        if (run == 0) continue;
        const uint32_t column = j + q + m;  // the position on the diagonal
        const uint16_t* js = positions + (run & 0xFFFF);
        const size_t n = run >> 16;
        if (n == 1) {
          if (js[0] != column) break;
          continue;
        }
        if (n == 0 || js[n - 1] == 0xFFFF) break;
        FrequentLine* f = TableOf(run & 0xFFFF);
        if (f == nullptr || !HasPosition(f, js, n, column)) break;
        if (f->quiet != gLazyStretch && !OthersQuiet(f, gLazyColumn)) break;
        f->quiet = gLazyStretch;
      }
      if (m > 0) {
        LengthenBy(gLazyNode, a, b, m);
        q += m;
        continue;
      }
    }
    const uint32_t run = runs[q];
    int rowOk = run == 0 ? DiffAddMatch(static_cast<uint16_t>(a - 1), static_cast<uint16_t>(b - 1))
                         : DiffAddLine(static_cast<uint16_t>(a - 1), run & 0xFFFF, positions + (run & 0xFFFF),
                                       run >> 16);
    if (!rowOk) ok = 0;
    ++q;
  }
  return ok;
}

uint32_t DiffNextOnRun() {
  if (gLazy) return LazyEnd();
  if (gDeferredCount > 0) {
    const Node& n = N(gDeferred[gDeferredCount - 1]);
    return n.b + n.length - 1u;
  }
  return gLastEnd;
}

void DiffSelect() {
  Settle();
  // The first in preorder of the nodes with the longest path. Those are
  // leaves and ends that never died, so they are on the list of ends and
  // their labels decide; should one not be, the tree is walked instead.
  uint32_t best = 0, chosen = kNone;
  bool listed = true;
  for (uint32_t id = 1; id < gCount; ++id) {
    const Node& n = N(id);
    if (n.pathLen < best || n.pathLen == 0) continue;
    if (n.pathLen > best) {
      best = n.pathLen;
      chosen = id;
      listed = n.slot != kNone;
    } else if (n.slot == kNone || !listed) {
      listed = false;
    } else if (ComesFirst(id, chosen)) {
      chosen = id;
    }
  }
  if (!listed) {
    for (uint32_t id = PreorderNext(0); id != kNone; id = PreorderNext(id)) {
      if (N(id).pathLen == best) {
        chosen = id;
        break;
      }
    }
  }
  gChainLen = gCursor = 0;
  if (chosen == kNone) return;
  for (uint32_t c = chosen; c != 0; c = N(c).parent) gChain[gChainLen++] = c;
}

int DiffNextRun(uint16_t* i, uint16_t* j, uint16_t* length) {
  if (gCursor >= gChainLen) return 0;
  const Node& n = N(gChain[gChainLen - 1 - gCursor]);
  ++gCursor;
  if (i) *i = static_cast<uint16_t>(n.a - 1);
  if (j) *j = static_cast<uint16_t>(n.b - 1);
  if (length) *length = n.length;
  return 1;
}

void DiffFree() {
  ReleaseNodes();
  if (gReady) ResetSearch();
}

void DiffDump() {
  unsigned nodes = 0, matches = 0;
  for (uint32_t id = PreorderNext(0); id != kNone; id = PreorderNext(id)) {
    const Node& n = N(id);
    printf("%p %p  ", static_cast<const void*>(&N(n.parent)), static_cast<const void*>(&n));
    printf("A%d, B%d - %d\n", n.a, n.b, n.length);
    ++nodes;
    matches += n.length;
  }
  printf("Total Nodes = %u Total Matches = %u\n", nodes, matches);
}

void DiffSetNodeLimit(uint32_t limit) { gLimit = limit; }

uint32_t DiffNodeLimit() { return gLimit; }

void DiffSetFrequentLineThreshold(size_t n) { gFrequent = n == 0 ? kFrequentDefault : n; }

void DiffSetCollectThreshold(uint32_t n) {
  gCollectDefault = n == 0 ? kCollectDefault : n;
  gCollectAt = gCollectDefault;
}

std::vector<DiffNodeInfo> DiffNodesPreorder() {
  std::vector<DiffNodeInfo> out;
  std::vector<uint32_t> depth(gCount, 0);  // a parent comes before its children
  for (uint32_t id = PreorderNext(0); id != kNone; id = PreorderNext(id)) {
    const Node& n = N(id);
    depth[id] = depth[n.parent] + 1;
    out.push_back(DiffNodeInfo{n.a, n.b, n.length, depth[id]});
  }
  return out;
}
