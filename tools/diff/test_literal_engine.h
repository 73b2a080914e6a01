// Reference form of the difference engine for tests: the tree of runs built
// by walking the whole tree for every equal pair, step by step as the
// engine's contract describes it. Slow on purpose; the fast engine must give
// the very same tree and chain.
#ifndef VL_TOOLS_DIFF_TEST_LITERAL_ENGINE_H
#define VL_TOOLS_DIFF_TEST_LITERAL_ENGINE_H

#include <cstdint>
#include <vector>

#include "diffngin.h"

struct LiteralRun {
  uint16_t i;
  uint16_t j;
  uint16_t length;
};

class LiteralEngine {
 public:
  LiteralEngine();
  ~LiteralEngine();
  LiteralEngine(const LiteralEngine&) = delete;
  LiteralEngine& operator=(const LiteralEngine&) = delete;

  void Init();
  // Like the engine's node limit: creating a node beyond it fails with 0.
  void SetNodeLimit(uint32_t limit) { nodeLimit_ = limit; }
  int AddMatch(uint16_t i, uint16_t j);
  void Select();
  int NextRun(uint16_t* i, uint16_t* j, uint16_t* length);
  void Free();

  // The tree in depth-first order, children in list order.
  std::vector<DiffNodeInfo> Preorder() const;
  // Select, then every run of the chosen chain.
  std::vector<LiteralRun> Runs();

 private:
  struct Node {
    Node* parent;
    Node* firstChild;
    Node* nextSibling;
    Node* pathNext;
    uint16_t a;
    uint16_t b;
    uint16_t length;
  };
  void Visit(Node* x, int h, int a, int b, int* g, Node** parent);
  static void FreeBelow(Node* x);

  Node root_;
  Node* cursor_;
  int bestLength_;
  int bestLine_;
  uint32_t nodes_ = 0;
  uint32_t nodeLimit_ = 0xFFFFFFFFu;
};

// Length of a longest common subsequence by the textbook table.
int LcsLength(const std::vector<int>& a, const std::vector<int>& b);

#endif  // VL_TOOLS_DIFF_TEST_LITERAL_ENGINE_H
