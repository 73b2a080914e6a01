// Difference engine: the tree of runs, built without the per-pair tree walk.
//
// The plain form of the engine walks the whole tree for every equal pair.
// This one keeps a little state beside the tree from which each pair's
// outcome follows in constant time, and skips pairs that cannot change the
// tree. Lines are numbered from 1 here (a in A, b in B); a "cell" is one
// matched pair inside a run, and its value is the length of the chain from
// the root down to and including that cell. The facts the code relies on,
// numbered so that the code can refer to them:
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
//  (F6) Two candidate parents are never ancestor and descendant (their
//       paths are equal), so which comes first in preorder is decided by
//       the children of their lowest common ancestor: the newer one comes
//       first, as new nodes go to the front of a child list, and node
//       numbers grow with age. Skew-binary jump pointers find that
//       ancestor in O(log depth); ties are rare, so no order is kept.
//  (F7) After a pair at column b with nearest live end e (path P), no pair
//       of the same row up to the next live end with a longer path can
//       change anything: there P stays the same while g(b) >= P + 1.
//  (F8) A row with line s changes the tree only at pairs (a, b) where b is
//       the first position of s after some live end e and b < T[P_e + 1]:
//       the "window" (c, T[P + 1]) of e must hold s. Windows only shrink,
//       so once a window has lost s it never holds it again.
#include "diffngin.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kInf = 0x20000;  // beyond every column
constexpr uint32_t kColumns = 65536;  // columns 0 (the root) .. 65535
constexpr uint32_t kBlockBits = 12;
constexpr uint32_t kBlockSize = 1u << kBlockBits;
constexpr uint32_t kMaxNodes = (1u << 26) - 1;
constexpr uint32_t kMaxBlocks = (kMaxNodes >> kBlockBits) + 1;

// One run. Links are node numbers (0 is the root) to keep nodes small.
struct Node {
  uint32_t parent;
  uint32_t firstChild;
  uint32_t nextSibling;
  uint32_t pathNext;
  uint32_t jump;     // an ancestor, for O(log depth) climbs (F6)
  uint32_t depth;    // 0 for the root
  uint16_t a;
  uint16_t b;
  uint16_t length;
  uint16_t pathLen;  // lengths from the root down to this node, inclusive
};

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
Node gBlock0[kBlockSize] = {{kNone, kNone, kNone, kNone, 0, 0, 0, 0, 0, 0}};
Node* gBlocks[kMaxBlocks] = {gBlock0};
uint32_t gCount = 1;  // nodes in use, root included
uint32_t gLimit = kDiffDefaultNodeLimit;
uint32_t gCursor = 0;

// Search state (F1-F8).
// T[k] for k = 1 .. gTop + 1, kInf when unset. Paths never exceed gTop, so
// no entry beyond gTop + 1 is read, and the table is filled only as far as
// a comparison reaches: a short one touches a few of its pages.
uint32_t gT[kColumns + 2];
uint32_t gTop = 0;            // highest k ever set since the last reset
uint32_t gLiveAt[kColumns];   // live end in each column (valid where marked)
ColumnSet gLive;             // columns of the live ends
uint32_t gDeferred[kColumns + 1];  // ends made in the current row (F5)
uint32_t gDeferredCount = 0;
uint32_t gRow = 0;       // current row a, 0 before the first pair
uint32_t gLastB = 0;     // last column seen in the row
uint32_t gSkipTo = 0;    // pairs of the row up to this column change nothing
uint32_t gFailBest = 0;  // best count a failed allocation claimed in the row
bool gReady = false;

// A line of A that B holds at least gFrequent times (blank lines, braces)
// would cost one probe per live end on every such row. For such a line the
// engine keeps, for its whole comparison, the next position of the line in
// B after each column and the set of live ends whose window still holds the
// line (F8), so that a row visits only those.
constexpr size_t kFrequentDefault = 512;
size_t gFrequent = kFrequentDefault;
constexpr uint32_t kMaxFrequent = 128;  // 65535 / kFrequentDefault
struct FrequentLine {
  uint32_t line;
  uint32_t size;    // columns covered by next; beyond them the line is absent
  uint16_t* next;   // first column after c holding the line, 0 if none
  ColumnSet active; // live ends whose window may hold the line

  uint32_t After(uint32_t c) const { return c < size ? next[c] : 0; }
};

void DeleteFrequent(FrequentLine* f) {
  delete[] f->next;
  delete f;
}
FrequentLine* gFreq[kMaxFrequent];
uint32_t gFreqCount = 0;
uint8_t gFreqSlot[2 * kMaxFrequent];  // hash of the line -> index + 1

inline Node& N(uint32_t id) { return gBlocks[id >> kBlockBits][id & (kBlockSize - 1)]; }

void MarkLive(uint32_t c, uint32_t id) {
  gLiveAt[c] = id;
  gLive.Add(c);
}

inline void Kill(uint32_t c) { gLive.Remove(c); }

// Largest live column below x; the root keeps column 0, so there is one.
inline uint32_t LiveBelow(uint32_t x) { return gLive.Below(x); }

// Smallest live column above x, or kNone.
inline uint32_t LiveAbove(uint32_t x) { return gLive.From(x + 1); }

// Sets the jump pointer of a node just hung below parent p (skew-binary:
// the jumps of a chain cover lengths 1, 3, 7, ... so that any climb takes
// O(log depth) steps).
void SetJump(uint32_t z, uint32_t p) {
  Node& P = N(p);
  const Node& J = N(P.jump);
  Node& Z = N(z);
  Z.depth = P.depth + 1;
  Z.jump = P.depth - J.depth == J.depth - N(J.jump).depth ? J.jump : p;
}

// The ancestor of u at the given depth (<= u's depth).
uint32_t AncestorAt(uint32_t u, uint32_t depth) {
  while (N(u).depth > depth) u = N(N(u).jump).depth >= depth ? N(u).jump : N(u).parent;
  return u;
}

// Whether node u comes before node v in preorder (children newest first);
// neither may be an ancestor of the other (F6).
bool ComesFirst(uint32_t u, uint32_t v) {
  uint32_t du = N(u).depth, dv = N(v).depth;
  if (du > dv) u = AncestorAt(u, dv);
  else if (dv > du) v = AncestorAt(v, du);
  // Same depth, so the jumps of u and v have equal depths too.
  while (N(u).parent != N(v).parent) {
    if (N(u).jump != N(v).jump) {
      u = N(u).jump;
      v = N(v).jump;
    } else {
      u = N(u).parent;
      v = N(v).parent;
    }
  }
  return u > v;
}

// Next node after id in preorder (children newest first), or kNone.
uint32_t PreorderNext(uint32_t id) {
  const Node& n = N(id);
  if (n.firstChild != kNone) return n.firstChild;
  for (uint32_t c = id; c != 0; c = N(c).parent)
    if (N(c).nextSibling != kNone) return N(c).nextSibling;
  return kNone;
}

uint32_t AllocNode() {
  if (gCount - 1 >= gLimit) return kNone;
  uint32_t id = gCount;
  uint32_t blk = id >> kBlockBits;
  if (blk >= kMaxBlocks) return kNone;
  if (gBlocks[blk] == nullptr) {
    gBlocks[blk] = new (std::nothrow) Node[kBlockSize];
    if (gBlocks[blk] == nullptr) return kNone;
  }
  ++gCount;
  return id;
}

void ResetRoot() {
  Node& r = gBlock0[0];
  r.parent = r.firstChild = r.nextSibling = r.pathNext = kNone;
  r.jump = 0;
  r.depth = 0;
  r.a = r.b = r.length = r.pathLen = 0;
}

void ResetSearch() {
  if (!gReady) {
    gT[0] = gT[1] = kInf;
    gReady = true;
  } else {
    for (uint32_t k = 1; k <= gTop + 1; ++k) gT[k] = kInf;
  }
  gTop = 0;
  gLive.Clear();
  for (uint32_t k = 0; k < gFreqCount; ++k) {
    DeleteFrequent(gFreq[k]);
    gFreq[k] = nullptr;
  }
  gFreqCount = 0;
  memset(gFreqSlot, 0, sizeof gFreqSlot);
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
  ResetRoot();
  gCursor = 0;
}

// The ends of the finished row join the live ends, unless already dead.
void FlushRow() {
  for (uint32_t k = 0; k < gDeferredCount; ++k) {
    uint32_t id = gDeferred[k];
    const Node& n = N(id);
    uint32_t c = n.b + n.length - 1u;
    uint32_t t = gT[n.pathLen + 1u];
    if (t <= c + 1u) continue;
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
  gRow = a;
  gLastB = gSkipTo = gFailBest = 0;
  return true;
}

// First live end right of column e whose path is longer than P, as a
// column, or kInf; with kill set, the ends of path P passed on the way are
// dead (T[P + 1] has just become a column left of them) and are dropped.
uint32_t NextLonger(uint32_t e, uint32_t P, bool kill) {
  uint32_t f = LiveAbove(e);
  while (f != kNone && N(gLiveAt[f]).pathLen == P) {
    if (kill) Kill(f);
    f = LiveAbove(f);
  }
  return f == kNone ? kInf : f;
}

// One pair of the current row, column b beyond gLastB and gSkipTo.
int AddPair(uint32_t a, uint32_t b) {
  uint32_t e = LiveBelow(b);
  uint32_t eid = gLiveAt[e];
  uint32_t P = N(eid).pathLen;
  if (gT[P + 1] <= b || P + 1 <= gFailBest) {  // (F2): nothing changes
    gSkipTo = NextLonger(e, P, false);          // (F7)
    return 1;
  }
  // Parent: the first in preorder of the live ends of path P left of b.
  uint32_t x = eid;
  for (uint32_t c = e; P > 0;) {
    c = LiveBelow(c);
    uint32_t qid = gLiveAt[c];
    if (N(qid).pathLen != P) break;
    if (ComesFirst(qid, x)) x = qid;
  }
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
    Z.nextSibling = X->firstChild;
    Z.pathNext = kNone;
    Z.a = static_cast<uint16_t>(a);
    Z.b = static_cast<uint16_t>(b);
    Z.length = 1;
    Z.pathLen = static_cast<uint16_t>(P + 1);
    X->firstChild = z;
    SetJump(z, x);
    endId = z;
  }
  // T[P + 1] becomes b: the ends of path P in columns >= b - 1 die (F3).
  if (e + 1 == b && eid != 0) {
    Kill(e);
    // Most often the run of e goes on into this pair: its old end leaves
    // the frequent-line sets now rather than when their rows meet it.
    for (uint32_t f = 0; f < gFreqCount; ++f) gFreq[f]->active.Remove(e);
  }
  gSkipTo = NextLonger(e, P, true);
  gT[P + 1] = b;
  if (P + 1 > gTop) {  // P <= gTop, so gTop grows by one
    gTop = P + 1;
    gT[gTop + 1] = kInf;
  }
  gDeferred[gDeferredCount++] = endId;
  return 1;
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

inline uint32_t SlotOf(uint32_t line) { return (line * 2654435761u) >> 24; }

// The table of a frequent line, made on its first row; null when memory is
// short (the row then goes by galloping).
FrequentLine* FindFrequent(uint32_t line, const uint16_t* js, size_t n) {
  uint32_t slot = SlotOf(line);
  for (;; slot = (slot + 1) % (2 * kMaxFrequent)) {
    uint8_t k = gFreqSlot[slot];
    if (k == 0) break;
    if (gFreq[k - 1]->line == line) return gFreq[k - 1];
  }
  if (gFreqCount == kMaxFrequent) return nullptr;
  FrequentLine* f = new (std::nothrow) FrequentLine();
  if (f == nullptr) return nullptr;
  f->line = line;
  // Columns 0 .. last position - 1 have a next position.
  uint32_t last = 0;
  for (size_t k = n; k-- > 0;) {
    if (js[k] + 1u < kColumns) {
      last = js[k] + 1u;
      break;
    }
  }
  f->size = last;
  f->next = new (std::nothrow) uint16_t[last > 0 ? last : 1]();
  if (f->next == nullptr) {
    delete f;
    return nullptr;
  }
  uint32_t prev = 0;
  for (size_t k = 0; k < n; ++k) {
    uint32_t b = js[k] + 1u;
    if (b >= kColumns) break;
    if (b <= prev || b > last) continue;
    for (uint32_t c = prev; c < b; ++c) f->next[c] = static_cast<uint16_t>(b);
    prev = b;
  }
  for (uint32_t c = gLive.From(0); c != kNone; c = gLive.From(c + 1)) {
    uint32_t b = f->After(c);
    if (b != 0 && b < gT[N(gLiveAt[c]).pathLen + 1u]) f->active.Add(c);
  }
  gFreq[gFreqCount++] = f;
  gFreqSlot[slot] = static_cast<uint8_t>(gFreqCount);
  return f;
}

// The pairs of one row of a frequent line: only the live ends whose window
// holds the line are looked at (F8), in column order.
int FrequentRow(uint32_t a, FrequentLine* f, int ok) {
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
    if (b == 0 || gT[N(gLiveAt[c]).pathLen + 1u] <= b) {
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
  uint32_t a = i + 1u, b = j + 1u;
  if (!EnterRow(a)) return 1;
  if (b <= gLastB) return 1;
  gLastB = b;
  if (b <= gSkipTo) return 1;
  return AddPair(a, b);
}

int DiffAddLine(uint16_t i, const uint16_t* js, size_t n) {
  if (n == 0) return 1;
  if (js == nullptr || i == 0xFFFF) return 0;
  if (!gReady) ResetSearch();
  if (!EnterRow(i + 1u)) return 1;
  return GallopRow(i + 1u, js, n);
}

int DiffAddLine(uint16_t i, uint32_t line, const uint16_t* js, size_t n) {
  if (n < gFrequent) return DiffAddLine(i, js, n);
  if (js == nullptr || i == 0xFFFF) return 0;
  if (!gReady) ResetSearch();
  if (!EnterRow(i + 1u)) return 1;
  FrequentLine* f = FindFrequent(line, js, n);
  if (f == nullptr) return GallopRow(i + 1u, js, n);
  return FrequentRow(i + 1u, f, js[n - 1] == 0xFFFF ? 0 : 1);
}

void DiffSelect() {
  Node& root = gBlock0[0];
  root.pathNext = kNone;
  gCursor = 0;
  uint32_t best = 0, chosen = kNone;
  for (uint32_t id = PreorderNext(0); id != kNone; id = PreorderNext(id)) {
    if (N(id).pathLen > best) {
      best = N(id).pathLen;
      chosen = id;
    }
  }
  if (chosen == kNone) return;
  N(chosen).pathNext = kNone;
  for (uint32_t c = chosen; c != 0;) {
    uint32_t p = N(c).parent;
    N(p).pathNext = c;
    c = p;
  }
}

int DiffNextRun(uint16_t* i, uint16_t* j, uint16_t* length) {
  uint32_t next = N(gCursor).pathNext;
  if (next == kNone) return 0;
  gCursor = next;
  const Node& n = N(next);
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

void DiffSetNodeLimit(uint32_t limit) { gLimit = limit > kMaxNodes ? kMaxNodes : limit; }

uint32_t DiffNodeLimit() { return gLimit; }

void DiffSetFrequentLineThreshold(size_t n) { gFrequent = n == 0 ? kFrequentDefault : n; }

std::vector<DiffNodeInfo> DiffNodesPreorder() {
  std::vector<DiffNodeInfo> out;
  for (uint32_t id = PreorderNext(0); id != kNone; id = PreorderNext(id)) {
    const Node& n = N(id);
    out.push_back(DiffNodeInfo{n.a, n.b, n.length, n.depth});
  }
  return out;
}
