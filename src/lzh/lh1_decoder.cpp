#include "lzh/lh1_decoder.h"

#include <cstring>

#include "lzh/crc16.h"
#include "lzh/lzh_codes.h"

void InitRingBuffer(uint8_t* ring) {
  for (int p = 0; p < 3328; ++p) ring[p] = static_cast<uint8_t>(p / 13);
  for (int p = 3328; p < 3584; ++p) ring[p] = static_cast<uint8_t>(p - 3328);
  for (int p = 3584; p < 3840; ++p) ring[p] = static_cast<uint8_t>(3839 - p);
  std::memset(ring + 3840, 0x00, 128);
  std::memset(ring + 3968, 0x20, 128);
}

void Lh1Reset(Lh1State* state) {
  std::memset(&state->tree, 0, sizeof state->tree);
  BitInputReset(&state->input, nullptr, nullptr, 0);
  InitRingBuffer(state->ring);
}

Lh1Outcome DecodeLh1(Lh1State* state, const Lh1Source& source, const Lh1Sink& sink, uint32_t original_size) {
  Lh1Outcome out;
  out.code = LZH_OK;
  if (original_size == 0) return out;

  Lh1State& s = *state;
  ResetHuffmanTree(&s.tree);
  BitInputReset(&s.input, source.read, source.ctx, source.packed_size);
  InitRingBuffer(s.ring);

  // Output position p sits at ring position (4036 + p) mod 4096.
  uint8_t* const window = s.window;
  for (int j = 0; j < LH1_RING_SIZE; ++j) window[j] = s.ring[(LH1_START_POSITION + j) & LH1_RING_MASK];
  constexpr uint32_t kBlockStart = LH1_RING_SIZE;
  constexpr uint32_t kBlockEnd = LH1_RING_SIZE + LH1_OUTPUT_BLOCK;
  uint32_t pos = kBlockStart;
  uint32_t remaining = original_size;
  uint16_t crc = 0;
  uint64_t symbols = 0;
  bool overlong = false;
  bool write_failed = false;

  auto flush = [&]() {
    uint32_t n = pos - kBlockStart;
    crc = Crc16Update(crc, window + kBlockStart, n);
    out.produced += n;
    if (!sink.write(sink.ctx, window + kBlockStart, n)) write_failed = true;
    std::memmove(window, window + pos - LH1_RING_SIZE, LH1_RING_SIZE);
    pos = kBlockStart;
  };

  BitCursor in(&s.input);
  // Long past the end of the packed data the rest would be filler: stop.
  while (remaining > 0 && s.input.fillers <= LH1_MAX_FILLER_BYTES) {
    int c = DecodeSymbol(&s.tree, in);
    ++symbols;
    if (c < 256) {
      window[pos++] = static_cast<uint8_t>(c);
      --remaining;
    } else {
      uint32_t back = DecodeDistance(in) + 1;
      uint32_t len = static_cast<uint32_t>(c - 256 + LH1_THRESHOLD + 1);
      if (len > remaining) {
        len = remaining;
        overlong = true;
      }
      remaining -= len;
      uint8_t* dst = window + pos;
      const uint8_t* src = dst - back;
      if (back >= 8) {
        // Whole eight-byte steps; each reads only bytes already final.
        for (uint32_t n = 0; n < len; n += 8) std::memcpy(dst + n, src + n, 8);
      } else {
        for (uint32_t n = 0; n < len; ++n) dst[n] = src[n];
      }
      pos += len;
    }
    if (pos >= kBlockEnd) {
      flush();
      if (write_failed) break;
    }
  }
  in.Store();
  if (!write_failed && pos > kBlockStart) flush();
  out.crc = crc;
  out.symbols = symbols;
  if (write_failed) {
    out.code = LZH_E_WRITE;
  } else if (s.input.source_short && BitInputFillerBits(&s.input) > 0) {
    out.code = LZH_E_READ;
  } else if (BitInputFillerBits(&s.input) > LH1_FILLER_SLACK_BITS || overlong) {
    out.code = LZH_E_DAMAGED;
  }
  return out;
}
