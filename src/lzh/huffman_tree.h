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
  // Two levels at once: grand[2n + b] is child[child[n] + b] for each
  // internal node n (unused for a leaf n), kept with child so that a walk
  // takes two bits a step.
  uint16_t grand[2 * LH1_NODES];
};

void ResetHuffmanTree(HuffmanTree* t);
// Sets grand for every node from child.
void RefreshGrandchildren(HuffmanTree* t);
void RescaleHuffmanTree(HuffmanTree* t);
void AdaptHuffmanTree(HuffmanTree* t, int symbol);

// Continues the update of AdaptHuffmanTree at node k, the deepest node of
// a symbol's path that outgrows its successor (exchanging it first).
void CountUpFrom(HuffmanTree* t, unsigned k);

// Walks from the root by input bits to a leaf and returns its symbol
// (0 to 313), with the tree updated as AdaptHuffmanTree does.
//
// The update is folded into the walk. AdaptHuffmanTree counts the path up
// from the leaf and exchanges a node whose new count passes its
// successor's. Descendants always sit below their ancestors in the table,
// so the successor a path node is compared with is never a deeper path
// node, and it is an ancestor only when it is the node's own parent, which
// the walk has already counted. So the walk counts each node on the way
// down and notes the deepest one that will need an exchange; only then
// (rarely) are the counts from that node up taken back and redone by the
// bottom-up rule. A pending rebuild goes the plain way.
//
// Bits is anything with TakeSymbolBit(): the bit input, or bits already
// at hand in a word. Bits that also tell the next two bits without taking
// them (PeekTwoSymbolBits, then SkipSymbolBits) are walked two levels a
// step.
template <class Bits>
inline int DecodeSymbol(HuffmanTree* t, Bits& in) {
  uint16_t* const count = t->count;
  const uint16_t* const child = t->child;
  if (count[LH1_ROOT] >= LH1_FREQ_LIMIT) {
    unsigned k = child[LH1_ROOT];
    while (k < static_cast<unsigned>(LH1_NODES)) k = child[k + in.TakeSymbolBit()];
    int c = static_cast<int>(k) - LH1_NODES;
    AdaptHuffmanTree(t, c);
    return c;
  }
  ++count[LH1_ROOT];
  unsigned exchange = LH1_NODES;  // deepest node that needs an exchange; LH1_NODES: none
  unsigned k = child[LH1_ROOT];
  if constexpr (requires { in.PeekTwoSymbolBits(); }) {
    // Two levels a step: the node of the first bit and, through grand, the
    // pair below the node of the second, both loaded from k alone.
    const uint16_t* const grand = t->grand;
    do {
      unsigned two = in.PeekTwoSymbolBits();
      unsigned b1 = two >> 1;
      unsigned n1 = k + b1;
      const uint16_t* by_bit = child + b1;
      const uint16_t* by_bits = grand + two;
      asm("" : "+r"(by_bit), "+r"(by_bits));
      unsigned c1 = by_bit[k];
      unsigned g = by_bits[2 * k];
      uint16_t* const at1 = count + n1;
      const uint16_t f1 = static_cast<uint16_t>(*at1 + 1u);
      *at1 = f1;
      if (f1 > at1[1]) exchange = n1;
      if (c1 >= static_cast<unsigned>(LH1_NODES)) {
        in.SkipSymbolBits(1);
        k = c1;
        break;
      }
      in.SkipSymbolBits(2);
      unsigned n2 = c1 + (two & 1);
      uint16_t* const at2 = count + n2;
      const uint16_t f2 = static_cast<uint16_t>(*at2 + 1u);
      *at2 = f2;
      if (f2 > at2[1]) exchange = n2;
      k = g;
    } while (k < static_cast<unsigned>(LH1_NODES));
  } else {
    do {
      unsigned bit = in.TakeSymbolBit();
      unsigned node = k + bit;
      // The next node is loaded from the child table offset by the bit,
      // taken ahead of k: the walk's chain of loads then waits on nothing
      // but the loads (the barrier keeps the compiler from folding the bit
      // back into k's index, which put an addition on that chain).
      const uint16_t* by_bit = child + bit;
      asm("" : "+r"(by_bit));
      k = by_bit[k];
      unsigned f = count[node] + 1u;
      count[node] = static_cast<uint16_t>(f);
      // When the successor is the node's parent, already counted, the test
      // still holds as at the bottom-up update: a sibling counts at least 1,
      // so the node stays below its parent before and after.
      if (f > count[node + 1]) exchange = node;
    } while (k < static_cast<unsigned>(LH1_NODES));
  }
  if (exchange != static_cast<unsigned>(LH1_NODES)) {
    // Take back the counts from that node up to the root (whose parent is 0).
    unsigned x = exchange;
    do {
      --count[x];
      x = t->parent[x];
    } while (x != 0);
    CountUpFrom(t, exchange);
  }
  return static_cast<int>(k) - LH1_NODES;
}
