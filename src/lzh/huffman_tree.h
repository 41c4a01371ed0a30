// The adaptive Huffman tree of -lh1-: 314 symbols (256 literals and the
// match lengths 3 to 60), 627 nodes kept in ascending count order, the root
// at node 626. The tree is rebuilt with halved counts when the root count
// reaches 0x8000.
#pragma once

#include <cstdint>

#include "lzh/bit_input.h"

constexpr int LH1_SYMBOLS = 314;
constexpr int LH1_NODES = 2 * LH1_SYMBOLS - 1;  // 627
constexpr int LH1_ROOT = LH1_NODES - 1;         // 626
constexpr uint16_t LH1_FREQ_LIMIT = 0x8000;

struct HuffmanTree {
  uint16_t count[LH1_NODES + 1];             // count[627] is the 0xFFFF sentinel
  uint16_t child[LH1_NODES];                 // first child, or 627 + symbol for a leaf
  uint16_t parent[LH1_NODES + LH1_SYMBOLS];  // parent[627 + c] is the leaf node of symbol c
};

void ResetHuffmanTree(HuffmanTree* t);
void RescaleHuffmanTree(HuffmanTree* t);
void AdaptHuffmanTree(HuffmanTree* t, int symbol);

// Walks from the root by input bits to a leaf, updates the tree for that
// symbol and returns it (0 to 313).
inline int DecodeSymbol(HuffmanTree* t, BitInput* in) {
  unsigned k = t->child[LH1_ROOT];
  while (k < static_cast<unsigned>(LH1_NODES)) k = t->child[k + TakeSymbolBit(in)];
  int c = static_cast<int>(k) - LH1_NODES;
  AdaptHuffmanTree(t, c);
  return c;
}
