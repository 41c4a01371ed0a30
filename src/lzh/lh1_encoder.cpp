#include "lzh/lh1_encoder.h"

#include <bit>
#include <cstring>

#include "lzh/crc16.h"
#include "lzh/lzh_codes.h"

namespace {

constexpr uint32_t kDataSize = LH1_RING_SIZE + 2 * LH1_ENCODE_BLOCK;
constexpr uint32_t kChainMask = LH1_CHAIN_SIZE - 1;
constexpr int kMinMatch = LH1_THRESHOLD + 1;  // 3
constexpr int kMaxMatch = LH1_LOOKAHEAD;      // 60
// Bytes a position needs ahead of it before the end of the input is known:
// the longest match from it and from the position after it.
constexpr uint32_t kLookahead = kMaxMatch + 2;
// Candidates looked at per search, and the length from which a match is
// taken without looking one position further for a longer one.
constexpr int kChainDepth = 512;
constexpr int kLazyEnough = 40;
// A match of three bytes from farther back than this costs more bits than
// the three literals it replaces, as a rule.
constexpr uint32_t kFarForThree = 1024;

// The code of each upper distance value, from the decoder's position
// tables: the first table index with that value, shifted down to its length.
struct PositionCodes {
  uint8_t code[64];
  uint8_t length[64];
};

constexpr PositionCodes MakePositionCodes() {
  PositionCodes p{};
  for (int b = 255; b >= 0; --b) {
    int u = kPositionTables.upper[b];
    p.length[u] = kPositionTables.length[b];
    p.code[u] = static_cast<uint8_t>(b >> (8 - kPositionTables.length[b]));
  }
  return p;
}

constexpr PositionCodes kPositionCodes = MakePositionCodes();
static_assert(kPositionCodes.length[0] == 3 && kPositionCodes.code[0] == 0);
static_assert(kPositionCodes.length[63] == 8 && kPositionCodes.code[63] == 0xFF);

inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - LH1_HASH_BITS);
}

// Length of the common prefix of a and b, at most limit (the buffer holds
// eight bytes past every position compared).
inline int CommonLength(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  while (n < limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    uint64_t d = x ^ y;
    if (d != 0) {
      n += std::countr_zero(d) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
}

class Encoder {
 public:
  Encoder(Lh1EncoderState* s, Lh1ReadFn read, void* ctx, const Lh1Sink& sink, uint64_t limit,
          void (*progress)(uint32_t))
      : s_(*s), read_(read), ctx_(ctx), sink_(sink), limit_(limit), progress_(progress) {}

  Lh1EncodeOutcome Run() {
    ResetHuffmanTree(&s_.tree);
    std::memset(s_.head, 0, sizeof s_.head);
    Fill();
    uint32_t pos = 0;
    int carried_len = 0;  // a match already found at pos (by the look one further)
    uint32_t carried_back = 0;
    while (pos < filled_ && !stopped_) {
      if (!eof_ && filled_ - pos < kLookahead) {
        pos = Slide(pos);
        Fill();
        continue;
      }
      int len;
      uint32_t back;
      if (carried_len) {
        len = carried_len;
        back = carried_back;
        carried_len = 0;
      } else {
        InsertUpTo(pos);
        len = Find(pos, &back);
      }
      if (len >= kMinMatch && len < kLazyEnough && pos + 1 < filled_) {
        InsertUpTo(pos + 1);
        uint32_t back2;
        int len2 = Find(pos + 1, &back2);
        if (len2 > len) {
          Literal(s_.data[pos]);
          ++pos;
          carried_len = len2;
          carried_back = back2;
          continue;
        }
      }
      if (len >= kMinMatch) {
        Match(len, back);
        pos += static_cast<uint32_t>(len);
      } else {
        Literal(s_.data[pos]);
        ++pos;
      }
    }
    Lh1EncodeOutcome r;
    r.consumed = consumed_;
    r.crc = crc_;
    if (!stopped_) {
      if (used_ > 0) out_[o_++] = static_cast<uint8_t>(acc_ << (8 - used_));
      used_ = 0;
      if (packed_ + o_ < limit_) {
        Flush();
        r.shrunk = !stopped_;
      }
    }
    r.code = write_failed_ ? LZH_E_WRITE : LZH_OK;
    if (write_failed_) r.shrunk = false;
    r.packed = packed_;
    return r;
  }

 private:
  // Reads until the buffer is full or the input ends.
  void Fill() {
    while (!eof_ && filled_ < kDataSize) {
      uint32_t want = kDataSize - filled_;
      if (want > LH1_ENCODE_BLOCK) want = LH1_ENCODE_BLOCK;
      uint32_t n = read_(ctx_, s_.data + filled_, want);
      if (n == 0) {
        eof_ = true;
        break;
      }
      crc_ = Crc16Update(crc_, s_.data + filled_, n);
      consumed_ += n;
      filled_ += n;
      if (progress_) progress_(n);
    }
  }

  // Keeps the ring's worth of bytes before pos at the front of the buffer;
  // returns pos in the moved buffer.
  uint32_t Slide(uint32_t pos) {
    uint32_t keep_from = pos > LH1_RING_SIZE ? pos - LH1_RING_SIZE : 0;
    if (keep_from == 0) return pos;
    std::memmove(s_.data, s_.data + keep_from, filled_ - keep_from);
    base_ += keep_from;
    filled_ -= keep_from;
    inserted_ -= keep_from;
    return pos - keep_from;
  }

  // Enters the positions before pos into the hash chains.
  void InsertUpTo(uint32_t pos) {
    for (; inserted_ < pos; ++inserted_) {
      if (inserted_ + kMinMatch > filled_) continue;
      uint32_t h = Hash3(s_.data + inserted_);
      uint32_t at = base_ + inserted_;
      s_.chain[at & kChainMask] = s_.head[h];
      s_.head[h] = at + 1;
    }
  }

  // The longest match for pos among earlier bytes of the member no more
  // than a ring back; 0 when there is none of three bytes.
  int Find(uint32_t pos, uint32_t* back_out) {
    uint32_t avail = filled_ - pos;
    if (avail < static_cast<uint32_t>(kMinMatch)) return 0;
    int limit = avail < static_cast<uint32_t>(kMaxMatch) ? static_cast<int>(avail) : kMaxMatch;
    const uint32_t at = base_ + pos;
    const uint8_t* here = s_.data + pos;
    uint32_t candidate = s_.head[Hash3(here)];
    int best = kMinMatch - 1;
    uint32_t best_back = 0;
    for (int depth = kChainDepth; candidate != 0 && depth > 0; --depth) {
      uint32_t from = candidate - 1;
      uint32_t back = at - from;
      if (back > static_cast<uint32_t>(LH1_RING_SIZE)) break;
      const uint8_t* there = s_.data + (from - base_);
      if (there[best] == here[best]) {
        int n = CommonLength(here, there, limit);
        if (n > best) {
          best = n;
          best_back = back;
          if (n == limit) break;
        }
      }
      candidate = s_.chain[from & kChainMask];
    }
    if (best < kMinMatch || (best == kMinMatch && best_back > kFarForThree)) return 0;
    *back_out = best_back;
    return best;
  }

  void Bits(uint32_t value, int n) {
    acc_ = acc_ << n | value;
    used_ += n;
    while (used_ >= 8) {
      used_ -= 8;
      out_[o_++] = static_cast<uint8_t>(acc_ >> used_);
    }
    if (o_ >= LH1_OUTPUT_BLOCK) Flush();
  }

  // Writes the Huffman code of symbol c (its path from the root to its
  // leaf) and updates the tree as the decoder will.
  void Symbol(int c) {
    HuffmanTree& t = s_.tree;
    unsigned node = t.parent[c + LH1_NODES];
    uint64_t code = 0;
    int length = 0;
    // The counts keep the tree a Huffman tree of total count at most
    // 0x8000, no more than 23 levels deep; the code fits in one word.
    while (node != static_cast<unsigned>(LH1_ROOT)) {
      unsigned up = t.parent[node];
      code |= static_cast<uint64_t>(node - t.child[up]) << length;
      ++length;
      node = up;
    }
    if (length > 24) {
      Bits(static_cast<uint32_t>(code >> 24), length - 24);
      length = 24;
    }
    Bits(static_cast<uint32_t>(code & ((1u << length) - 1)), length);
    // The code was that of the tree before a pending rebuild, as the
    // decoder walks it.
    AdaptHuffmanTree(&t, c);
  }

  void Literal(uint8_t b) { Symbol(b); }

  void Match(int len, uint32_t back) {
    Symbol(256 + len - kMinMatch);
    uint32_t d = back - 1;
    uint32_t u = d >> 6;
    int n = kPositionCodes.length[u];
    Bits(static_cast<uint32_t>(kPositionCodes.code[u]) << 6 | (d & 63), n + 6);
  }

  void Flush() {
    if (stopped_) {
      o_ = 0;
      return;
    }
    if (packed_ + o_ >= limit_) {
      stopped_ = true;
      o_ = 0;
      return;
    }
    if (o_ > 0 && !sink_.write(sink_.ctx, out_, o_)) {
      write_failed_ = true;
      stopped_ = true;
    } else {
      packed_ += o_;
    }
    o_ = 0;
  }

  Lh1EncoderState& s_;
  Lh1ReadFn read_;
  void* ctx_;
  Lh1Sink sink_;
  uint64_t limit_;
  void (*progress_)(uint32_t);
  uint8_t* out_ = s_.out;
  uint32_t o_ = 0;
  uint64_t acc_ = 0;
  int used_ = 0;
  uint32_t base_ = 0;  // position in the member of data[0]
  uint32_t filled_ = 0;
  uint32_t inserted_ = 0;  // positions before this one are in the chains
  bool eof_ = false;
  bool stopped_ = false;
  bool write_failed_ = false;
  uint32_t consumed_ = 0;
  uint32_t packed_ = 0;
  uint16_t crc_ = 0;
};

}  // namespace

Lh1EncodeOutcome EncodeLh1(Lh1EncoderState* state, Lh1ReadFn read, void* read_ctx, const Lh1Sink& sink,
                           uint64_t limit, void (*progress)(uint32_t bytes)) {
  return Encoder(state, read, read_ctx, sink, limit, progress).Run();
}
