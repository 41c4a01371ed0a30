#include "lzh/lh1_decoder.h"

#include <bit>
#include <cstring>

#include "lzh/crc16.h"
#include "lzh/lzh_codes.h"

namespace {

// The 64 bits at p, the first byte the most significant.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The stream's bits from bit offset pos of base on, aligned to bit 63: at
// least 57 of them are real.
inline uint64_t PeekBits(const uint8_t* base, uint64_t pos) { return Load64(base + (pos >> 3)) << (pos & 7); }

// Symbol bits taken from a word of bits at hand (57 of them at most). A
// marker bit below them counts the bits taken as it moves up.
class WordBits {
 public:
  explicit WordBits(uint64_t bits) : word_((bits & ~uint64_t{127}) | 64) {}
  unsigned TakeSymbolBit() {
    unsigned b = static_cast<unsigned>(word_ >> 63);
    word_ <<= 1;
    return b;
  }
  // The next two bits (the first the higher), left to be taken.
  unsigned PeekTwoSymbolBits() const { return static_cast<unsigned>(word_ >> 62); }
  void SkipSymbolBits(unsigned n) { word_ <<= n; }
  unsigned Taken() const { return static_cast<unsigned>(std::countr_zero(word_)) - 6; }

 private:
  uint64_t word_;
};

// Bytes the block must hold past the bit input's next byte for a symbol to
// be decoded from memory. A code is read from one 8-byte load (57 bits at
// least): the counts stay ordered with siblings side by side, which makes
// the tree a Huffman tree of total count below 0x8000 + 1, and such a tree
// is at most 23 levels deep. The margin covers the bytes even the deepest
// possible tree (626 levels) and a distance would reach.
constexpr uint32_t kFastMargin = 96;

}  // namespace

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

  // Puts a match of the symbol c at the write position.
  auto put_match = [&](int c, uint32_t back) {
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
  };

  BitCursor in(&s.input);
  const uint8_t* const base = s.input.buffer;
  // Long past the end of the packed data the rest would be filler: stop.
  while (remaining > 0 && s.input.fillers <= LH1_MAX_FILLER_BYTES) {
    if (in.BytesAhead() >= kFastMargin) {
      // While the block holds enough bytes ahead, the bits are read straight
      // from memory (the bit buffer's bits lie just before its next byte).
      // The bit buffer's count is followed along, so that the bit input
      // resumes exactly where it would have been.
      const uint64_t fetched_end = static_cast<uint64_t>(in.Next() - base + in.BytesAhead());
      unsigned count = static_cast<unsigned>(in.Count());
      uint64_t bit = static_cast<uint64_t>(in.Next() - base) * 8 - count;
      while (remaining > 0 && ((bit + count) >> 3) + kFastMargin <= fetched_end) {
        WordBits w(PeekBits(base, bit));
        int c = DecodeSymbol(&s.tree, w);
        const unsigned taken = w.Taken();
        bit += taken;
        count = CountAfterSymbolBits(count, taken);
        ++symbols;
        if (c < 256) {
          window[pos++] = static_cast<uint8_t>(c);
          --remaining;
        } else {
          uint64_t d = PeekBits(base, bit);
          unsigned i = static_cast<unsigned>(d >> 56);
          unsigned len = kPositionTables.length[i];
          uint32_t back = (static_cast<uint32_t>(kPositionTables.upper[i]) << 6 |
                           (static_cast<uint32_t>(d >> (58 - len)) & 63u)) +
                          1;
          bit += len + 6;
          count = CountAfterBits(CountAfterBits(count, 8), len - 2);
          put_match(c, back);
        }
        if (pos >= kBlockEnd) {
          flush();
          if (write_failed) break;
        }
      }
      uint32_t held = count == 0 ? 0 : static_cast<uint32_t>(PeekBits(base, bit) >> 32) & ~0u << (32 - count);
      in.Reposition(base + ((bit + count) >> 3), static_cast<int>(count), held);
      if (write_failed) break;
      continue;
    }
    int c = DecodeSymbol(&s.tree, in);
    ++symbols;
    if (c < 256) {
      window[pos++] = static_cast<uint8_t>(c);
      --remaining;
    } else {
      put_match(c, DecodeDistance(in) + 1);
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
