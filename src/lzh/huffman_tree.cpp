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
}

void RescaleHuffmanTree(HuffmanTree* t) {
  // Leaves to the front, in table order, with counts halved (rounded up).
  int j = 0;
  for (int i = 0; i < LH1_NODES; ++i) {
    if (t->child[i] >= LH1_NODES) {
      t->count[j] = static_cast<uint16_t>((t->count[i] + 1) / 2);
      t->child[j] = t->child[i];
      ++j;
    }
  }
  // Internal nodes, each inserted where its count keeps the table ascending.
  for (int i = 0, n = LH1_SYMBOLS; n < LH1_NODES; i += 2, ++n) {
    uint16_t f = static_cast<uint16_t>(t->count[i] + t->count[i + 1]);
    int k = n - 1;
    while (k >= 0 && t->count[k] > f) --k;
    ++k;
    for (int m = n; m > k; --m) {
      t->count[m] = t->count[m - 1];
      t->child[m] = t->child[m - 1];
    }
    t->count[k] = f;
    t->child[k] = static_cast<uint16_t>(i);
  }
  for (int k = 0; k < LH1_NODES; ++k) {
    unsigned s = t->child[k];
    t->parent[s] = static_cast<uint16_t>(k);
    if (s < static_cast<unsigned>(LH1_NODES)) t->parent[s + 1] = static_cast<uint16_t>(k);
  }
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
      k = l;
    }
    k = parent[k];
  } while (k != 0);
}

void AdaptHuffmanTree(HuffmanTree* t, int symbol) {
  if (t->count[LH1_ROOT] >= LH1_FREQ_LIMIT) RescaleHuffmanTree(t);
  CountUpFrom(t, t->parent[symbol + LH1_NODES]);
}
