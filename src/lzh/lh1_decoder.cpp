#include "lzh/lh1_decoder.h"

#include <array>
#include <cstring>

#include "lzh/crc16.h"
#include "lzh/lzh_codes.h"

Lh1State g_lh1;

namespace {

// Fixed prefix code of the distance's upper six bits, indexed by the next
// 8 input bits: the upper value and the length of its code.
struct PositionTables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> length{};
};

constexpr int PositionCodeLength(int u) {
  return u == 0 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

constexpr PositionTables MakePositionTables() {
  PositionTables t;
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

constexpr PositionTables kPosition = MakePositionTables();
static_assert(kPosition.upper[0xFF] == 63 && kPosition.length[0xFF] == 8);
static_assert(kPosition.upper[0x20] == 1 && kPosition.upper[0x58] == 5);

}  // namespace

void InitRingBuffer(uint8_t* ring) {
  for (int p = 0; p < 3328; ++p) ring[p] = static_cast<uint8_t>(p / 13);
  for (int p = 3328; p < 3584; ++p) ring[p] = static_cast<uint8_t>(p - 3328);
  for (int p = 3584; p < 3840; ++p) ring[p] = static_cast<uint8_t>(3839 - p);
  std::memset(ring + 3840, 0x00, 128);
  std::memset(ring + 3968, 0x20, 128);
}

unsigned DecodeDistance(BitInput* in) {
  unsigned i = TakeByte(in);
  unsigned u = kPosition.upper[i];
  int extra = kPosition.length[i] - 2;
  i = (i << extra) | TakeBits(in, extra);
  return u << 6 | (i & 63);
}

void Lh1Reset() {
  std::memset(&g_lh1.tree, 0, sizeof g_lh1.tree);
  BitInputReset(&g_lh1.input, nullptr, nullptr, 0);
  InitRingBuffer(g_lh1.ring);
}

Lh1Outcome DecodeLh1(const Lh1Source& source, const Lh1Sink& sink, uint32_t original_size) {
  Lh1Outcome out;
  out.code = LZH_OK;
  if (original_size == 0) return out;

  Lh1State& s = g_lh1;
  ResetHuffmanTree(&s.tree);
  BitInputReset(&s.input, source.read, source.ctx, source.packed_size);
  InitRingBuffer(s.ring);

  uint8_t* ring = s.ring;
  uint8_t* const obuf = s.output;
  uint32_t olen = 0;
  unsigned r = LH1_START_POSITION;
  uint32_t remaining = original_size;
  uint16_t crc = 0;
  uint64_t symbols = 0;
  bool overlong = false;

  auto flush = [&]() -> bool {
    crc = Crc16Update(crc, obuf, olen);
    out.produced += olen;
    bool ok = sink.write(sink.ctx, obuf, olen);
    olen = 0;
    return ok;
  };

  while (remaining > 0) {
    int c = DecodeSymbol(&s.tree, &s.input);
    ++symbols;
    if (c < 256) {
      ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) & LH1_RING_MASK;
      obuf[olen++] = static_cast<uint8_t>(c);
      --remaining;
    } else {
      unsigned from = (r - DecodeDistance(&s.input) - 1) & LH1_RING_MASK;
      uint32_t len = static_cast<uint32_t>(c - 256 + LH1_THRESHOLD + 1);
      if (len > remaining) {
        len = remaining;
        overlong = true;
      }
      remaining -= len;
      uint32_t room = LH1_OUTPUT_BLOCK - olen;
      if (len > room) {
        // Rare: the match straddles the end of the output block.
        for (uint32_t n = 0; n < len; ++n) {
          uint8_t b = ring[from];
          ring[r] = b;
          from = (from + 1) & LH1_RING_MASK;
          r = (r + 1) & LH1_RING_MASK;
          obuf[olen++] = b;
          if (olen == LH1_OUTPUT_BLOCK && !flush()) {
            out.code = LZH_E_WRITE;
            out.symbols = symbols;
            out.crc = crc;
            return out;
          }
        }
        continue;
      }
      uint8_t* o = obuf + olen;
      olen += len;
      for (uint32_t n = 0; n < len; ++n) {
        uint8_t b = ring[from];
        ring[r] = b;
        from = (from + 1) & LH1_RING_MASK;
        r = (r + 1) & LH1_RING_MASK;
        o[n] = b;
      }
    }
    if (olen == LH1_OUTPUT_BLOCK && !flush()) {
      out.code = LZH_E_WRITE;
      out.symbols = symbols;
      out.crc = crc;
      return out;
    }
  }
  bool wrote = olen == 0 || flush();
  out.crc = crc;
  out.symbols = symbols;
  if (!wrote) {
    out.code = LZH_E_WRITE;
  } else if (s.input.source_short && BitInputOverran(&s.input)) {
    out.code = LZH_E_READ;
  } else if (overlong) {
    out.code = LZH_E_DAMAGED;
  }
  return out;
}
