// Reference difference engine for tests; see test_literal_engine.h.
#include "test_literal_engine.h"

#include <algorithm>

// Grows a tree of runs of equal pairs, one pair at a time, then picks the root-to-leaf path
// holding the most pairs. AddMatch walks the tree through Visit to place a pair, Select links the
// winning path through pathNext, and NextRun moves cursor_ along it. Pairs must come grouped by i,
// in rising order, and Select must precede NextRun. root_ is cleared before Init because Init
// frees whatever hangs below it.
LiteralEngine::LiteralEngine() { root_ = Node{}; Init(); }

LiteralEngine::~LiteralEngine() { Free(); }

void LiteralEngine::Init() {
  Free();
  root_.parent = root_.firstChild = root_.nextSibling = root_.pathNext = nullptr;
  root_.a = root_.b = root_.length = 0;
  cursor_ = &root_;
  bestLength_ = 0;
  bestLine_ = 0;
}

void LiteralEngine::Visit(Node* x, int h, int a, int b, int* g, Node** parent) {
  bool anyEnded = false;
  for (Node* y = x->firstChild; y; y = y->nextSibling) {
    // h is one more than the pairs above y, so g becomes the longest chain already ending at or
    // before b; a run reaching past b counts only up to b.
    if (y->b <= b) *g = std::max(*g, h + std::min(b - y->b, y->length - 1));
    if (y->a + y->length - 1 < a && y->b + y->length - 1 < b) {
      anyEnded = true;
      Visit(y, h + y->length, a, b, g, parent);
    }
  }
  // A child run ending before the pair always gives a longer path, so x qualifies only without
  // one. On a tie the first node visited stays, and children are listed newest first.
  if (!anyEnded && h > bestLength_) {
    bestLength_ = h;
    *parent = x;
  }
}

int LiteralEngine::AddMatch(uint16_t i, uint16_t j) {
  int a = i + 1, b = j + 1;
  // Within one line bestLength_ carries over, so a later pair needs a strictly longer chain.
  if (a != bestLine_) {
    bestLength_ = 0;
    bestLine_ = a;
  }
  int g = 0;
  Node* parent = nullptr;
  Visit(&root_, 1, a, b, &g, &parent);
  if (parent == nullptr) return 1;
  // With one run covering (1,1) and (2,2), the pair a = 3, b = 1 reaches length 1 under the root,
  // but g is already 1, so it is dropped.
  if (g >= bestLength_) return 1;
  // Only a leaf may grow, since children were placed against their parent's present end.
  if (parent->firstChild == nullptr && parent->a + parent->length == a &&
      parent->b + parent->length == b) {
    ++parent->length;
    return 1;
  }
  if (nodes_ >= nodeLimit_) return 0;
  ++nodes_;
  Node* n = new Node{parent, nullptr, parent->firstChild, nullptr,
                     static_cast<uint16_t>(a), static_cast<uint16_t>(b), 1};
  parent->firstChild = n;
  return 1;
}

void LiteralEngine::Select() {
  cursor_ = &root_;
  if (root_.firstChild == nullptr) {
    root_.pathNext = nullptr;
    return;
  }
  // Depth first with an explicit stack: (node, total of its path).
  Node* best = nullptr;
  int bestTotal = 0;
  std::vector<std::pair<Node*, int>> stack;
  std::vector<Node*> kids;
  for (Node* y = root_.firstChild; y; y = y->nextSibling) kids.push_back(y);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, (*it)->length});
  while (!stack.empty()) {
    auto [x, total] = stack.back();
    stack.pop_back();
    if (x->firstChild == nullptr) {
      // Strict, so the first of equally long paths in list order wins.
      if (total > bestTotal) {
        bestTotal = total;
        best = x;
      }
      continue;
    }
    kids.clear();
    for (Node* y = x->firstChild; y; y = y->nextSibling) kids.push_back(y);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      stack.push_back({*it, total + (*it)->length});
  }
  // The leaf's own pathNext is still null, which ends NextRun.
  for (Node* c = best; c->parent; c = c->parent) c->parent->pathNext = c;
}

int LiteralEngine::NextRun(uint16_t* i, uint16_t* j, uint16_t* length) {
  Node* n = cursor_->pathNext;
  if (n == nullptr) return 0;
  cursor_ = n;
  *i = static_cast<uint16_t>(n->a - 1);
  *j = static_cast<uint16_t>(n->b - 1);
  *length = n->length;
  return 1;
}

void LiteralEngine::FreeBelow(Node* x) {
  // Iterative to survive deep trees: detach a child, free its subtree.
  while (Node* y = x->firstChild) {
    if (y->firstChild) {
      std::vector<Node*> stack{y};
      x->firstChild = y->nextSibling;
      while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (Node* c = n->firstChild; c; c = c->nextSibling) stack.push_back(c);
        delete n;
      }
    } else {
      x->firstChild = y->nextSibling;
      delete y;
    }
  }
}

void LiteralEngine::Free() {
  FreeBelow(&root_);
  root_.firstChild = nullptr;
  nodes_ = 0;
}

std::vector<DiffNodeInfo> LiteralEngine::Preorder() const {
  std::vector<DiffNodeInfo> out;
  std::vector<std::pair<const Node*, uint32_t>> stack;
  std::vector<const Node*> kids;
  auto push = [&](const Node* x, uint32_t depth) {
    kids.clear();
    for (const Node* y = x->firstChild; y; y = y->nextSibling) kids.push_back(y);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth});
  };
  push(&root_, 1);
  while (!stack.empty()) {
    auto [x, depth] = stack.back();
    stack.pop_back();
    out.push_back(DiffNodeInfo{x->a, x->b, x->length, depth});
    push(x, depth + 1);
  }
  return out;
}

std::vector<LiteralRun> LiteralEngine::Runs() {
  Select();
  std::vector<LiteralRun> out;
  LiteralRun r;
  while (NextRun(&r.i, &r.j, &r.length)) out.push_back(r);
  return out;
}

int LcsLength(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (size_t x = 1; x <= a.size(); ++x) {
    for (size_t y = 1; y <= b.size(); ++y)
      cur[y] = a[x - 1] == b[y - 1] ? prev[y - 1] + 1 : std::max(prev[y], cur[y - 1]);
    // After the swap prev holds the finished row, hence the result is read from prev.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}
