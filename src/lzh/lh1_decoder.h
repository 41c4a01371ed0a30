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

// Decoder state: one instance, reset for every member.
struct Lh1State {
  uint8_t ring[LH1_RING_SIZE];
  HuffmanTree tree;
  BitInput input;
  uint8_t output[LH1_OUTPUT_BLOCK];
};

extern Lh1State g_lh1;

void InitRingBuffer(uint8_t* ring);
// The distance back from the write position minus one: 0 to 4095.
unsigned DecodeDistance(BitInput* in);

// Decodes a member's packed data into exactly original_size bytes.
// LZH_E_WRITE: the sink failed (decoding stopped there). LZH_E_READ: the
// source ended before the packed size and the code needed bits past its
// end. LZH_E_DAMAGED: the last match runs past the original size (only the
// original size is written).
Lh1Outcome DecodeLh1(const Lh1Source& source, const Lh1Sink& sink, uint32_t original_size);

void Lh1Reset();
