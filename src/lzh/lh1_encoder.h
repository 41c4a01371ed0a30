// The -lh1- encoder: the coding the decoder reads (lh1_decoder.h), LZSS
// over the 4096-byte ring with matches of 3 to 60 bytes, the adaptive
// Huffman tree of huffman_tree.h for literals and match lengths, and the
// fixed prefix code of the decoder's position tables for the upper six bits
// of a distance.
//
// Matches only ever reach back into bytes of the member itself, never into
// the ring's start pattern: decoders that fill the ring differently at the
// start (lhasa, jLHA) decode the same bytes.
#pragma once

#include <cstdint>

#include "lzh/bit_input.h"
#include "lzh/huffman_tree.h"
#include "lzh/lh1_decoder.h"

// Original bytes are read in blocks of this size.
constexpr uint32_t LH1_ENCODE_BLOCK = 64 * 1024;
// Matches are searched along hash chains of three-byte prefixes.
constexpr int LH1_HASH_BITS = 15;
constexpr uint32_t LH1_CHAIN_SIZE = 2 * LH1_RING_SIZE;  // a power of two above the ring

struct Lh1EncodeOutcome {
  int16_t code = 0;       // LZH_OK, LZH_E_WRITE (the sink failed)
  bool shrunk = false;    // the packed data came out below the limit (else encoding stopped there)
  uint32_t consumed = 0;  // original bytes read (all of them when shrunk)
  uint32_t packed = 0;    // packed bytes handed to the sink
  uint16_t crc = 0;       // CRC-16 of the bytes consumed
};

// Encoder state. The caller owns it and passes it to every call; EncodeLh1
// sets it up afresh for every member.
struct Lh1EncoderState {
  HuffmanTree tree;
  // 4096 bytes of history, then the block being encoded (and room for the
  // eight-byte steps of a comparison past its end).
  uint8_t data[LH1_RING_SIZE + 2 * LH1_ENCODE_BLOCK + 64];
  uint32_t head[1u << LH1_HASH_BITS];  // last position + 1 of each hash, 0: none
  uint32_t chain[LH1_CHAIN_SIZE];      // the position + 1 before it with the same hash
  uint8_t out[LH1_OUTPUT_BLOCK + 64];
};

// Encodes the bytes read from `read` (until it returns 0) into packed data
// for `sink`. The packed data stay below `limit` bytes or encoding stops as
// soon as they would not (shrunk false; the sink then has less than `limit`
// bytes, and the member is best stored). `progress`, when set, is called
// with the size of every block read.
Lh1EncodeOutcome EncodeLh1(Lh1EncoderState* state, Lh1ReadFn read, void* read_ctx, const Lh1Sink& sink,
                           uint64_t limit, void (*progress)(uint32_t bytes) = nullptr);
