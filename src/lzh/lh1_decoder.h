// The -lh1- decoder: LZSS over a 4096-byte ring with the adaptive Huffman
// coding of literals and match lengths and a fixed prefix code for the
// upper six bits of a match distance.
#pragma once

#include <cstdint>

#include "lzh/bit_input.h"
#include "lzh/huffman_tree.h"

constexpr int LH1_RING_SIZE = 4096;
constexpr int LH1_RING_MASK = LH1_RING_SIZE - 1;
constexpr int LH1_LOOKAHEAD = 60;
constexpr int LH1_THRESHOLD = 2;
constexpr int LH1_START_POSITION = LH1_RING_SIZE - LH1_LOOKAHEAD;  // 4036
constexpr uint32_t LH1_OUTPUT_BLOCK = 64 * 1024;

// Takes n decoded bytes; returns false when they could not be written.
using Lh1WriteFn = bool (*)(void* ctx, const uint8_t* data, uint32_t n);

struct Lh1Source {
  Lh1ReadFn read = nullptr;
  void* ctx = nullptr;
  uint32_t packed_size = 0;  // bytes of packed data the source holds at most
};

struct Lh1Sink {
  Lh1WriteFn write = nullptr;
  void* ctx = nullptr;
};

struct Lh1Outcome {
  int16_t code = 0;       // LZH_OK, LZH_E_WRITE, LZH_E_READ or LZH_E_DAMAGED
  uint16_t crc = 0;       // CRC-16 of the bytes produced
  uint32_t produced = 0;  // bytes produced (never more than the original size)
  uint64_t symbols = 0;   // symbols decoded
};

// Room behind the output block for the match that crosses its end and the
// eight-byte steps of a match copy.
constexpr uint32_t LH1_WINDOW_SLACK = 128;

// A member whose code needs more than this many bits past its packed data
// is damaged (encoders write the last partial byte, so none are needed).
constexpr uint64_t LH1_FILLER_SLACK_BITS = 16;
// Filler bytes after which decoding stops.
constexpr uint64_t LH1_MAX_FILLER_BYTES = 8;

// Decoder state. The caller owns it and passes it to every call (a
// decoder of its own for each archive it reads at the same time);
// DecodeLh1 sets it up afresh for every member.
//
// The ring is kept unrolled: `window` holds the 4096 bytes before the
// output block (at first the ring's start pattern, from the start position
// on) and then the output block itself, so a match copies straight from
// earlier output. When the block is full it is written, and its last 4096
// bytes become the history of the next one.
struct Lh1State {
  uint8_t ring[LH1_RING_SIZE];
  HuffmanTree tree;
  BitInput input;
  uint8_t window[LH1_RING_SIZE + LH1_OUTPUT_BLOCK + LH1_WINDOW_SLACK];
};

void InitRingBuffer(uint8_t* ring);
// Fixed prefix code of the distance's upper six bits, indexed by the next
// 8 input bits: the upper value and the length of its code.
struct PositionTables {
  uint8_t upper[256];
  uint8_t length[256];
};

constexpr int PositionCodeLength(int u) {
  return u == 0 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

constexpr PositionTables MakePositionTables() {
  PositionTables t{};
  int code = 0;
  for (int u = 0; u < 64; ++u) {
    int len = PositionCodeLength(u);
    int span = 1 << (8 - len);
    for (int b = code; b < code + span; ++b) {
      t.upper[b] = static_cast<uint8_t>(u);
      t.length[b] = static_cast<uint8_t>(len);
    }
    code += span;
  }
  return t;
}

inline constexpr PositionTables kPositionTables = MakePositionTables();
static_assert(kPositionTables.upper[0xFF] == 63 && kPositionTables.length[0xFF] == 8);
static_assert(kPositionTables.upper[0x20] == 1 && kPositionTables.upper[0x58] == 5);

// The distance back from the write position minus one: 0 to 4095.
inline unsigned DecodeDistance(BitCursor& in) {
  unsigned i = in.TakeByte();
  unsigned u = kPositionTables.upper[i];
  int extra = kPositionTables.length[i] - 2;
  i = (i << extra) | in.TakeBits(extra);
  return u << 6 | (i & 63);
}

// Decodes a member's packed data into exactly original_size bytes.
// LZH_E_WRITE: the sink failed (decoding stopped there). LZH_E_READ: the
// source ended before the packed size and the code needed bits past its
// end. LZH_E_DAMAGED: the last match runs past the original size (only the
// original size is written), or the code ran on well past the packed data
// (decoding stops soon after).
Lh1Outcome DecodeLh1(Lh1State* state, const Lh1Source& source, const Lh1Sink& sink, uint32_t original_size);

// Clears the state: an empty tree and bit input, the ring's start pattern.
void Lh1Reset(Lh1State* state);
