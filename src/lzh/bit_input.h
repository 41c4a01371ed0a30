// Bit input of the -lh1- decoder: the member's packed bytes, most
// significant bit first, through a 16-bit bit buffer. The buffer is
// refilled with two whole bytes when a symbol bit finds it empty, and with
// one byte below the valid bits when a byte or a distance's low bits are
// taken with 8 or fewer bits left. Past the end of the packed data a symbol
// refill takes 0xFF bytes and the other refills take 0 bytes.
#pragma once

#include <cstdint>

// Fills buf with up to cap bytes of packed data; returns how many (0 at the end).
using Lh1ReadFn = uint32_t (*)(void* ctx, uint8_t* buf, uint32_t cap);

constexpr uint32_t LH1_INPUT_BLOCK = 64 * 1024;

struct BitInput {
  uint32_t bits = 0;  // valid bits aligned to bit 31
  int count = 0;      // number of valid bits, 0 to 16
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  Lh1ReadFn read = nullptr;
  void* ctx = nullptr;
  uint32_t left = 0;          // packed bytes not yet fetched from the source
  uint64_t fetched = 0;       // real packed bytes taken into the bit buffer
  uint64_t fillers = 0;       // filler bytes taken past the end of the data
  bool source_short = false;  // the source ended before the packed size
  uint8_t block[LH1_INPUT_BLOCK];
};

void BitInputReset(BitInput* in, Lh1ReadFn read, void* ctx, uint32_t packed_size);
// Slow path of NextByte: loads the next block, or yields the filler.
uint8_t BitInputRefillByte(BitInput* in, uint8_t filler);

inline uint8_t BitInputNextByte(BitInput* in, uint8_t filler) {
  if (in->next != in->end) {
    ++in->fetched;
    return *in->next++;
  }
  return BitInputRefillByte(in, filler);
}

// One bit of a Huffman code.
inline unsigned TakeSymbolBit(BitInput* in) {
  if (in->count == 0) {
    uint32_t hi = BitInputNextByte(in, 0xFF);
    uint32_t lo = BitInputNextByte(in, 0xFF);
    in->bits = hi << 24 | lo << 16;
    in->count = 16;
  }
  unsigned b = in->bits >> 31;
  in->bits <<= 1;
  --in->count;
  return b;
}

// The next n bits (1 to 8) as a number.
inline unsigned TakeBits(BitInput* in, int n) {
  if (in->count <= 8) {
    in->bits |= static_cast<uint32_t>(BitInputNextByte(in, 0x00)) << (24 - in->count);
    in->count += 8;
  }
  unsigned v = in->bits >> (32 - n);
  in->bits <<= n;
  in->count -= n;
  return v;
}

inline unsigned TakeByte(BitInput* in) { return TakeBits(in, 8); }

// Whether bits were taken that lie past the real packed data.
inline bool BitInputOverran(const BitInput* in) {
  return in->fillers > 0 && 8 * in->fillers > static_cast<uint64_t>(in->count);
}
