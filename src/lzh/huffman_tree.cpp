#include "lzh/huffman_tree.h"

void ResetHuffmanTree(HuffmanTree* t) {
  for (int c = 0; c < LH1_SYMBOLS; ++c) {
    t->count[c] = 1;
    t->child[c] = static_cast<uint16_t>(c + LH1_NODES);
    t->parent[c + LH1_NODES] = static_cast<uint16_t>(c);
  }
  for (int i = 0, j = LH1_SYMBOLS; j <= LH1_ROOT; i += 2, ++j) {
    t->count[j] = static_cast<uint16_t>(t->count[i] + t->count[i + 1]);
    t->child[j] = static_cast<uint16_t>(i);
    t->parent[i] = t->parent[i + 1] = static_cast<uint16_t>(j);
  }
  t->count[LH1_NODES] = 0xFFFF;
  t->parent[LH1_ROOT] = 0;
  RefreshGrandchildren(t);
}

namespace {

// grand of node n from child.
inline void RefreshGrandchildrenOf(HuffmanTree* t, unsigned n) {
  unsigned c = t->child[n];
  if (c >= static_cast<unsigned>(LH1_NODES)) return;
  t->grand[2 * n] = t->child[c];
  t->grand[2 * n + 1] = t->child[c + 1];
}

}  // namespace

void RefreshGrandchildren(HuffmanTree* t) {
  for (unsigned n = 0; n < static_cast<unsigned>(LH1_NODES); ++n) RefreshGrandchildrenOf(t, n);
}

void RescaleHuffmanTree(HuffmanTree* t) {
  // The leaves in table order, with counts halved (rounded up); they stay
  // ascending.
  uint16_t leaf_count[LH1_SYMBOLS];
  uint16_t leaf_child[LH1_SYMBOLS];
  int leaves = 0;
  for (int i = 0; i < LH1_NODES; ++i) {
    if (t->child[i] >= LH1_NODES) {
      leaf_count[leaves] = static_cast<uint16_t>((t->count[i] + 1) / 2);
      leaf_child[leaves] = t->child[i];
      ++leaves;
    }
  }
  // The table is built from the front: each internal node j joins the nodes
  // at 2j and 2j + 1 and comes after every node counting no more than it,
  // leaves and earlier internal nodes alike. Its children always lie before
  // it, and the sums grow with j, so the leaves and the internal nodes merge.
  int next_leaf = 0;
  int next_internal = 0;
  for (int p = 0; p < LH1_NODES; ++p) {
    const int first = 2 * next_internal;
    if (next_internal < LH1_SYMBOLS - 1 && first + 1 < p) {
      uint16_t f = static_cast<uint16_t>(t->count[first] + t->count[first + 1]);
      if (next_leaf == leaves || leaf_count[next_leaf] > f) {
        t->count[p] = f;
        t->child[p] = static_cast<uint16_t>(first);
        ++next_internal;
        continue;
      }
    }
    t->count[p] = leaf_count[next_leaf];
    t->child[p] = leaf_child[next_leaf];
    ++next_leaf;
  }
  for (int k = 0; k < LH1_NODES; ++k) {
    unsigned s = t->child[k];
    t->parent[s] = static_cast<uint16_t>(k);
    if (s < static_cast<unsigned>(LH1_NODES)) t->parent[s + 1] = static_cast<uint16_t>(k);
  }
  RefreshGrandchildren(t);
}

// Increments node k and its ancestors, exchanging a node with the last
// node of its old count when it outgrows its successor.
void CountUpFrom(HuffmanTree* t, unsigned k) {
  uint16_t* count = t->count;
  uint16_t* child = t->child;
  uint16_t* parent = t->parent;
  do {
    unsigned f = ++count[k];
    if (f > count[k + 1]) {
      // The counts are ascending, so the nodes after k that are now below f
      // all hold f - 1: find the last of them.
      unsigned l = k + 1;
      while (f > count[l + 1]) ++l;
      count[k] = count[l];
      count[l] = static_cast<uint16_t>(f);
      unsigned i = child[k];
      parent[i] = static_cast<uint16_t>(l);
      if (i < static_cast<unsigned>(LH1_NODES)) parent[i + 1] = static_cast<uint16_t>(l);
      unsigned m = child[l];
      child[l] = static_cast<uint16_t>(i);
      parent[m] = static_cast<uint16_t>(k);
      if (m < static_cast<unsigned>(LH1_NODES)) parent[m + 1] = static_cast<uint16_t>(k);
      child[k] = static_cast<uint16_t>(m);
      // The two nodes' own grandchildren, and their parents' (the parent of
      // a place stays the same when the subtrees change places).
      RefreshGrandchildrenOf(t, k);
      RefreshGrandchildrenOf(t, l);
      unsigned pk = parent[k], pl = parent[l];
      t->grand[2 * pk + (k - child[pk])] = static_cast<uint16_t>(m);
      t->grand[2 * pl + (l - child[pl])] = static_cast<uint16_t>(i);
      k = l;
    }
    k = parent[k];
  } while (k != 0);
}

void AdaptHuffmanTree(HuffmanTree* t, int symbol) {
  if (t->count[LH1_ROOT] >= LH1_FREQ_LIMIT) RescaleHuffmanTree(t);
  CountUpFrom(t, t->parent[symbol + LH1_NODES]);
}
