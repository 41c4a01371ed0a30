// A small -lh1- encoder for the tests: writes literals and matches chosen
// by the test (no match search) with the adaptive tree of the decoder, so
// a test can build a packed stream that exercises one decoder rule.
#pragma once

#include <cstdint>
#include <vector>

#include "lzh/huffman_tree.h"

class Lh1TestEncoder {
 public:
  Lh1TestEncoder() { ResetHuffmanTree(&tree_); }

  void Literal(uint8_t byte) { Symbol(byte); }
  // A match of length 3 to 60 whose source is distance_code + 1 bytes back.
  void Match(int length, unsigned distance_code) {
    Symbol(256 + length - 3);
    unsigned u = distance_code >> 6;
    Bits(PositionCode(u) >> (8 - PositionCodeLength(u)), PositionCodeLength(u));
    Bits(distance_code & 63, 6);
  }
  // Pads the last byte with zero bits and returns the packed stream.
  std::vector<uint8_t> Finish() {
    if (used_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - used_)));
    used_ = 0;
    acc_ = 0;
    return out_;
  }

  static int PositionCodeLength(unsigned u) {
    return u == 0 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
  }
  static unsigned PositionCode(unsigned u) {
    unsigned code = 0;
    for (unsigned v = 0; v < u; ++v) code += 1u << (8 - PositionCodeLength(v));
    return code;
  }

 private:
  void Symbol(int c) {
    // The code is the path from the root to the leaf: collect it upwards.
    std::vector<unsigned> path;
    unsigned node = tree_.parent[c + LH1_NODES];  // the leaf node of c
    while (true) {
      unsigned up = tree_.parent[node];
      path.push_back(node - tree_.child[up]);
      if (up == static_cast<unsigned>(LH1_ROOT)) break;
      node = up;
    }
    for (size_t i = path.size(); i-- > 0;) Bits(path[i], 1);
    AdaptHuffmanTree(&tree_, c);
  }
  void Bits(unsigned value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((value >> i) & 1);
      if (++used_ == 8) {
        out_.push_back(static_cast<uint8_t>(acc_));
        used_ = 0;
        acc_ = 0;
      }
    }
  }

  HuffmanTree tree_;
  std::vector<uint8_t> out_;
  unsigned acc_ = 0;
  int used_ = 0;
};
