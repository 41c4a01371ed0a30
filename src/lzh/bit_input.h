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
// Bytes of the previous block kept in front of the current one, so the
// bits still in the bit buffer can be read again from memory.
constexpr uint32_t LH1_INPUT_HISTORY = 8;

struct BitInput {
  uint32_t bits = 0;  // valid bits aligned to bit 31
  int count = 0;      // number of valid bits, 0 to 16
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  Lh1ReadFn read = nullptr;
  void* ctx = nullptr;
  uint32_t left = 0;          // packed bytes not yet fetched from the source
  uint64_t fillers = 0;       // filler bytes taken past the end of the data
  bool source_short = false;  // the source ended before the packed size
  // The history bytes, then the block of packed data read from the source.
  uint8_t buffer[LH1_INPUT_HISTORY + LH1_INPUT_BLOCK];
};

inline uint8_t* BitInputBlock(BitInput* in) { return in->buffer + LH1_INPUT_HISTORY; }

void BitInputReset(BitInput* in, Lh1ReadFn read, void* ctx, uint32_t packed_size);
// Slow path of taking a byte: loads the next block, or yields the filler.
uint8_t BitInputRefillByte(BitInput* in, uint8_t filler);

// How many of the bits taken lie past the real packed data.
inline uint64_t BitInputFillerBits(const BitInput* in) {
  uint64_t loaded = 8 * in->fillers;
  return loaded > static_cast<uint64_t>(in->count) ? loaded - static_cast<uint64_t>(in->count) : 0;
}

// The bit buffer's count of valid bits after n symbol bits (n at least 1)
// were taken with count bits in it: it takes in 16 bits whenever it is
// empty and a bit is due.
inline unsigned CountAfterSymbolBits(unsigned count, unsigned n) { return (count - n) & 15u; }
// ... and after TakeBits(n): it takes in 8 bits when 8 or fewer are left.
inline unsigned CountAfterBits(unsigned count, unsigned n) { return (count <= 8 ? count + 8 : count) - n; }

// A working copy of the bit input's position for a decoding loop, so the
// compiler can keep it in registers; Store() writes it back.
class BitCursor {
 public:
  explicit BitCursor(BitInput* in)
      : in_(in), bits_(in->bits), count_(in->count), next_(in->next), end_(in->end) {}
  void Store() {
    in_->bits = bits_;
    in_->count = count_;
    in_->next = next_;
    in_->end = end_;
  }

  // One bit of a Huffman code.
  unsigned TakeSymbolBit() {
    if (count_ == 0) {
      uint32_t hi = NextByte(0xFF);
      uint32_t lo = NextByte(0xFF);
      bits_ = hi << 24 | lo << 16;
      count_ = 16;
    }
    unsigned b = bits_ >> 31;
    bits_ <<= 1;
    --count_;
    return b;
  }

  // The next n bits (1 to 8) as a number.
  unsigned TakeBits(int n) {
    if (count_ <= 8) {
      bits_ |= static_cast<uint32_t>(NextByte(0x00)) << (24 - count_);
      count_ += 8;
    }
    unsigned v = bits_ >> (32 - n);
    bits_ <<= n;
    count_ -= n;
    return v;
  }

  unsigned TakeByte() { return TakeBits(8); }

  // Bytes of the current block not yet taken into the bit buffer.
  uint32_t BytesAhead() const { return static_cast<uint32_t>(end_ - next_); }
  const uint8_t* Next() const { return next_; }
  int Count() const { return count_; }
  // Moves to another position in the current block: next byte, valid
  // bits and their value (aligned to bit 31, zeros below).
  void Reposition(const uint8_t* next, int count, uint32_t bits) {
    next_ = next;
    count_ = count;
    bits_ = bits;
  }

 private:
  uint8_t NextByte(uint8_t filler) {
    if (next_ != end_) return *next_++;
    in_->next = next_;
    uint8_t b = BitInputRefillByte(in_, filler);
    next_ = in_->next;
    end_ = in_->end;
    return b;
  }

  BitInput* in_;
  uint32_t bits_;
  int count_;
  const uint8_t* next_;
  const uint8_t* end_;
};
