// The -lh1- decoder on streams built by the test encoder (one rule per
// case) and on the members of the committed fixtures, which an independent
// encoder made.
#include "lzh/lh1_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lh1_encoder.h"
#include "lzh/bit_input.h"
#include "lzh/crc16.h"
#include "lzh/lzh_codes.h"
#include "lzh/member_header.h"

namespace {

struct MemorySource {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
  uint32_t chunk = 0xFFFFFFFF;  // largest piece one read hands out
  int reads = 0;
};

uint32_t ReadMemory(void* ctx, uint8_t* buf, uint32_t cap) {
  auto* s = static_cast<MemorySource*>(ctx);
  ++s->reads;
  size_t n = std::min<size_t>({cap, s->chunk, s->data->size() - s->pos});
  std::memcpy(buf, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<uint32_t>(n);
}

struct MemorySink {
  std::vector<uint8_t> bytes;
  int writes = 0;
  int fail_at_write = 0;  // 1 = the first write fails; 0 = never
};

bool WriteMemory(void* ctx, const uint8_t* data, uint32_t n) {
  auto* s = static_cast<MemorySink*>(ctx);
  if (++s->writes == s->fail_at_write) return false;
  s->bytes.insert(s->bytes.end(), data, data + n);
  return true;
}

struct Decoded {
  Lh1Outcome outcome;
  std::vector<uint8_t> bytes;
  int reads = 0;
  int writes = 0;
  std::shared_ptr<Lh1State> state;  // as the decoding left it
};

Decoded Decode(const std::vector<uint8_t>& packed, uint32_t original, uint32_t chunk = 0xFFFFFFFF,
               int fail_at_write = 0, int64_t packed_size = -1) {
  MemorySource src{&packed, 0, chunk};
  MemorySink sink;
  sink.fail_at_write = fail_at_write;
  Lh1Source source{ReadMemory, &src, static_cast<uint32_t>(packed_size < 0 ? packed.size() : packed_size)};
  Decoded d;
  d.state = std::make_shared<Lh1State>();
  d.outcome = DecodeLh1(d.state.get(), source, Lh1Sink{WriteMemory, &sink}, original);
  d.bytes = std::move(sink.bytes);
  d.reads = src.reads;
  d.writes = sink.writes;
  return d;
}

std::vector<uint8_t> BytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

uint16_t BitwiseCrc(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

TEST(Crc16, KnownValuesAndEveryLength) {
  EXPECT_EQ(Crc16Update(0, nullptr, 0), 0);
  auto check = BytesOf("123456789");
  EXPECT_EQ(Crc16Update(0, check.data(), check.size()), 0xBB3D);
  // The eight-byte steps against the bit-by-bit definition, all tail lengths,
  // and a CRC continued across pieces.
  std::vector<uint8_t> data;
  for (int i = 0; i < 37; ++i) data.push_back(static_cast<uint8_t>(i * 97 + 13));
  for (size_t n = 0; n <= data.size(); ++n) {
    std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<long>(n));
    EXPECT_EQ(Crc16Update(0, part.data(), n), BitwiseCrc(part)) << n;
  }
  uint16_t split = Crc16Update(Crc16Update(0, data.data(), 5), data.data() + 5, data.size() - 5);
  EXPECT_EQ(split, BitwiseCrc(data));
}

TEST(Lh1Ring, StartPattern) {
  uint8_t ring[LH1_RING_SIZE];
  InitRingBuffer(ring);
  const struct {
    int position;
    uint8_t value;
  } cases[] = {{0, 0},      {12, 0},   {13, 1},   {3327, 255}, {3328, 0},    {3583, 255},
               {3584, 255}, {3839, 0}, {3840, 0}, {3967, 0},   {3968, 0x20}, {4095, 0x20}};
  for (const auto& c : cases) EXPECT_EQ(ring[c.position], c.value) << c.position;
}

// Bit input: the refill rules and the two fillers past the end.
TEST(Lh1BitInput, RefillsAndFillers) {
  std::vector<uint8_t> data = {0xA5, 0x3C, 0x81};
  MemorySource src{&data};
  static BitInput in;
  BitInputReset(&in, ReadMemory, &src, 3);
  BitCursor cur(&in);
  EXPECT_EQ(cur.TakeByte(), 0xA5u);    // one byte taken in
  EXPECT_EQ(cur.TakeBits(3), 0x1u);    // 001 of 0x3C
  EXPECT_EQ(cur.TakeSymbolBit(), 1u);  // 1 of 0x3C (bits left: 1100)
  EXPECT_EQ(cur.TakeBits(6), 0x32u);   // 1100, then a refill: 10 of 0x81
  cur.Store();
  EXPECT_EQ(BitInputFillerBits(&in), 0u);
  // 6 real bits left (000001); a symbol refill is due only when empty.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cur.TakeSymbolBit(), 0u);
  EXPECT_EQ(cur.TakeSymbolBit(), 1u);
  // Empty: a symbol bit refills with two 0xFF bytes.
  EXPECT_EQ(cur.TakeSymbolBit(), 1u);
  cur.Store();
  EXPECT_EQ(BitInputFillerBits(&in), 1u);
  for (int i = 0; i < 7; ++i) cur.TakeSymbolBit();
  // 8 bits left (ones): a byte refill adds a 0x00 byte below them.
  EXPECT_EQ(cur.TakeBits(4), 0xFu);
  EXPECT_EQ(cur.TakeByte(), 0xF0u);
}

// The count of valid bits that the refill rules leave, for every count the
// buffer can hold: the rule in a formula against the bit input itself.
TEST(Lh1BitInput, CountAfterTakingBits) {
  std::vector<uint8_t> data(64, 0x5A);
  for (unsigned count = 0; count <= 16; ++count) {
    for (unsigned n = 1; n <= 40; ++n) {
      MemorySource src{&data};
      static BitInput in;
      BitInputReset(&in, ReadMemory, &src, static_cast<uint32_t>(data.size()));
      BitCursor cur(&in);
      cur.TakeByte();  // loads the block
      cur.Reposition(cur.Next(), static_cast<int>(count), 0);
      for (unsigned i = 0; i < n; ++i) cur.TakeSymbolBit();
      EXPECT_EQ(static_cast<unsigned>(cur.Count()), CountAfterSymbolBits(count, n)) << count << " " << n;
      if (n > 8) continue;
      cur.Reposition(cur.Next(), static_cast<int>(count), 0);
      cur.TakeBits(static_cast<int>(n));
      EXPECT_EQ(static_cast<unsigned>(cur.Count()), CountAfterBits(count, n)) << count << " " << n;
    }
  }
}

TEST(Lh1Distance, FixedPrefixCode) {
  const struct {
    std::vector<uint8_t> bits;
    unsigned distance;
  } cases[] = {
      {{0x00, 0x00}, 0},           // 000 + 000000
      {{0x1F, 0x80}, 63},          // 000 + 111111
      {{0x2A, 0x80}, 64 + 42},     // 0010 + 101010
      {{0x58, 0x20}, 5 * 64 + 1},  // 01011 + 000001
      {{0xFE, 0x00}, 62 * 64},     // 11111110 + 000000
      {{0xFF, 0xFC}, 4095},        // 11111111 + 111111
  };
  for (const auto& c : cases) {
    MemorySource src{&c.bits};
    static BitInput in;
    BitInputReset(&in, ReadMemory, &src, static_cast<uint32_t>(c.bits.size()));
    BitCursor cur(&in);
    EXPECT_EQ(DecodeDistance(cur), c.distance) << c.distance;
  }
}

TEST(Lh1Decoder, MatchesAtTheStartReadTheRingPattern) {
  // The write position starts at 4036; distance code d copies from 4036 - d - 1.
  const struct {
    unsigned distance_code;
    int length;
    std::vector<uint8_t> expected;
  } cases[] = {
      {35, 5, BytesOf("     ")},                                       // from 4000: spaces
      {135, 4, {0, 0, 0, 0}},                                          // from 3900: zeros
      {4036 - 91 - 1, 6, {7, 7, 7, 7, 7, 7}},                          // from 91: p / 13
      {4036 - 3578 - 1, 8, {250, 251, 252, 253, 254, 255, 255, 254}},  // the rising and falling runs
      {4041, 10, {' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0}},          // from 4090 round to 0
  };
  for (const auto& c : cases) {
    Lh1TestEncoder enc;
    enc.Match(c.length, c.distance_code);
    Decoded d = Decode(enc.Finish(), static_cast<uint32_t>(c.length));
    EXPECT_EQ(d.outcome.code, LZH_OK);
    EXPECT_EQ(d.bytes, c.expected) << c.distance_code;
  }
}

TEST(Lh1Decoder, MatchLengthsAndOverlap) {
  // A literal, then a match of each length at distance 1: the match
  // repeats the byte it is producing.
  for (int length : {3, 4, 59, 60}) {
    Lh1TestEncoder enc;
    enc.Literal('x');
    enc.Match(length, 0);
    enc.Literal('y');
    Decoded d = Decode(enc.Finish(), static_cast<uint32_t>(length + 2));
    std::vector<uint8_t> expected(static_cast<size_t>(length + 1), 'x');
    expected.push_back('y');
    EXPECT_EQ(d.outcome.code, LZH_OK);
    EXPECT_EQ(d.bytes, expected) << length;
    EXPECT_EQ(d.outcome.symbols, 3u);
  }
}

TEST(Lh1Decoder, SizeZeroReadsNothing) {
  std::vector<uint8_t> packed = {0x12, 0x34};
  Decoded d = Decode(packed, 0);
  EXPECT_EQ(d.outcome.code, LZH_OK);
  EXPECT_EQ(d.reads, 0);
  EXPECT_EQ(d.writes, 0);
  EXPECT_EQ(d.outcome.crc, 0);
}

TEST(Lh1Decoder, LastMatchPastTheOriginalSizeIsDamage) {
  Lh1TestEncoder enc;
  enc.Literal('x');
  enc.Match(60, 0);
  Decoded d = Decode(enc.Finish(), 30);
  EXPECT_EQ(d.outcome.code, LZH_E_DAMAGED);
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(30, 'x'));
}

TEST(Lh1Decoder, TruncatedData) {
  Lh1TestEncoder enc;
  for (int i = 0; i < 400; ++i) enc.Literal(static_cast<uint8_t>(i * 7));
  std::vector<uint8_t> packed = enc.Finish();
  std::vector<uint8_t> half(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  // The file ends inside the member: the data ended early.
  Decoded cut = Decode(half, 400, 0xFFFFFFFF, 0, static_cast<int64_t>(packed.size()));
  EXPECT_EQ(cut.outcome.code, LZH_E_READ);
  // The header says fewer packed bytes: the code runs on into filler bits,
  // which is damage.
  Decoded short_size = Decode(packed, 400, 0xFFFFFFFF, 0, static_cast<int64_t>(packed.size() / 2));
  EXPECT_EQ(short_size.outcome.code, LZH_E_DAMAGED);
  // A huge original size behind a few packed bytes stops soon after them.
  Decoded runaway = Decode(packed, 0xFFFFFFF0u);
  EXPECT_EQ(runaway.outcome.code, LZH_E_DAMAGED);
  EXPECT_LT(runaway.bytes.size(), 1000u);
  // No packed data at all: the first symbol comes from all-ones filler bits,
  // which lead to the leaf of 's' in the fresh tree.
  Decoded nothing = Decode({}, 1, 0xFFFFFFFF, 0, 0);
  EXPECT_EQ(nothing.bytes, BytesOf("s"));
  EXPECT_EQ(nothing.outcome.code, LZH_OK);  // within the slack of 16 bits
}

TEST(Lh1Decoder, WriteFailureStopsDecoding) {
  Lh1TestEncoder enc;
  enc.Literal('a');
  for (int i = 0; i < 4000; ++i) enc.Match(60, 0);
  std::vector<uint8_t> packed = enc.Finish();
  const uint32_t size = 1 + 4000 * 60;  // several output blocks
  Decoded d = Decode(packed, size, 0xFFFFFFFF, 2);
  EXPECT_EQ(d.outcome.code, LZH_E_WRITE);
  EXPECT_EQ(d.writes, 2);  // nothing more after the failed write
  EXPECT_GE(d.bytes.size(), LH1_OUTPUT_BLOCK);
  EXPECT_LT(d.bytes.size(), 2 * LH1_OUTPUT_BLOCK);
}

// Checks the sibling order the decoder relies on: counts ascending, every
// internal count the sum of its two children, parents pointing back, the
// grandchildren as the children give them.
void ExpectTreeConsistent(const HuffmanTree& t) {
  for (int k = 0; k < LH1_ROOT; ++k) ASSERT_LE(t.count[k], t.count[k + 1]) << k;
  int leaves = 0;
  for (int k = 0; k < LH1_NODES; ++k) {
    unsigned c = t.child[k];
    if (c >= static_cast<unsigned>(LH1_NODES)) {
      ++leaves;
      ASSERT_EQ(t.parent[c], k);
    } else {
      ASSERT_EQ(t.count[k], t.count[c] + t.count[c + 1]) << k;
      ASSERT_EQ(t.parent[c], k);
      ASSERT_EQ(t.parent[c + 1], k);
      // The two-level table follows the children.
      ASSERT_EQ(t.grand[2 * k], t.child[c]) << k;
      ASSERT_EQ(t.grand[2 * k + 1], t.child[c + 1]) << k;
    }
  }
  ASSERT_EQ(leaves, LH1_SYMBOLS);
}

TEST(Lh1Decoder, RescaleAtRootCount0x8000) {
  // 32455 symbols: the update of the last one finds the root at 0x8000.
  const int kSymbols = 32455;
  Lh1TestEncoder enc;
  std::vector<uint8_t> expected;
  uint32_t leaf[LH1_SYMBOLS];
  for (auto& n : leaf) n = 1;
  for (int i = 0; i < kSymbols; ++i) {
    uint8_t b = static_cast<uint8_t>((i * i + 3 * i) % 23 + (i % 5 == 0 ? 100 : 0));
    enc.Literal(b);
    expected.push_back(b);
    if (i < kSymbols - 1) ++leaf[b];
  }
  std::vector<uint8_t> packed = enc.Finish();
  Decoded before = Decode(packed, kSymbols - 1);
  EXPECT_EQ(before.state->tree.count[LH1_ROOT], 0x8000);
  Decoded d = Decode(packed, kSymbols, 7);  // small reads on the way
  EXPECT_EQ(d.outcome.code, LZH_OK);
  EXPECT_EQ(d.bytes, expected);
  uint32_t halved = 0;
  for (uint32_t n : leaf) halved += (n + 1) / 2;
  EXPECT_EQ(d.state->tree.count[LH1_ROOT], halved + 1);
  ExpectTreeConsistent(d.state->tree);
}

// The rebuild written out as the plain rule: leaves first, then each
// internal node inserted behind every node that counts no more than it.
HuffmanTree RebuiltByInsertion(HuffmanTree t) {
  int j = 0;
  for (int i = 0; i < LH1_NODES; ++i) {
    if (t.child[i] >= LH1_NODES) {
      t.count[j] = static_cast<uint16_t>((t.count[i] + 1) / 2);
      t.child[j] = t.child[i];
      ++j;
    }
  }
  for (int i = 0, n = LH1_SYMBOLS; n < LH1_NODES; i += 2, ++n) {
    uint16_t f = static_cast<uint16_t>(t.count[i] + t.count[i + 1]);
    int k = n;
    while (k > 0 && t.count[k - 1] > f) {
      t.count[k] = t.count[k - 1];
      t.child[k] = t.child[k - 1];
      --k;
    }
    t.count[k] = f;
    t.child[k] = static_cast<uint16_t>(i);
  }
  return t;
}

// Trees worn in by different streams (many equal counts, few symbols, all
// symbols) are rebuilt into the same table as the plain rule gives.
TEST(Lh1Decoder, RescaleOrdersAsInsertion) {
  const struct {
    const char* name;
    int modulus;  // literals drawn from 0 .. modulus - 1
    int step;
  } cases[] = {{"all symbols", 256, 1}, {"few symbols", 3, 1}, {"skewed", 97, 7}, {"two", 2, 1}};
  for (const auto& c : cases) {
    Lh1TestEncoder enc;
    uint32_t n = 0;
    for (int i = 0; i < 20000; ++i, ++n) {
      enc.Literal(static_cast<uint8_t>((i * c.step + i / 50) % c.modulus));
      if (i % 11 == 0) {
        enc.Match(3 + i % 58, static_cast<unsigned>(i % 4000));
        n += 3 + static_cast<uint32_t>(i % 58);
      }
    }
    Decoded d = Decode(enc.Finish(), n);
    ASSERT_EQ(d.outcome.code, LZH_OK) << c.name;
    HuffmanTree worn = d.state->tree;
    HuffmanTree expected = RebuiltByInsertion(worn);
    RescaleHuffmanTree(&worn);
    for (int k = 0; k < LH1_NODES; ++k) {
      ASSERT_EQ(worn.count[k], expected.count[k]) << c.name << " node " << k;
      ASSERT_EQ(worn.child[k], expected.child[k]) << c.name << " node " << k;
    }
    ExpectTreeConsistent(worn);
  }
}

// A stream of literals and matches, and the bytes it decodes to.
struct Coded {
  std::vector<uint8_t> packed;
  std::vector<uint8_t> bytes;
};

Coded LiteralsAndMatches(size_t size, int seed) {
  Lh1TestEncoder enc;
  Coded c;
  for (size_t i = 0; c.bytes.size() < size; ++i) {
    if (i % 8 == 7 && c.bytes.size() >= 50) {
      // A match of 10 from 50 back.
      enc.Match(10, 49);
      for (int n = 0; n < 10; ++n) c.bytes.push_back(c.bytes[c.bytes.size() - 50]);
    } else {
      uint8_t b = static_cast<uint8_t>((i * 37 + static_cast<size_t>(seed)) ^ (i >> 6));
      enc.Literal(b);
      c.bytes.push_back(b);
    }
  }
  c.packed = enc.Finish();
  return c;
}

// Reads of one byte keep every bit in the bit buffer; larger reads let the
// decoder take codes straight from the block in memory. Both must come to
// the same result and leave the bit input in the same place, also when the
// code runs on into filler bits past a packed size that is too short.
TEST(Lh1Decoder, BlockReadsMatchByteReads) {
  Coded mixed = LiteralsAndMatches(20000, 3);
  Lh1TestEncoder near_enc;  // matches of every length and short distances
  std::vector<uint8_t> near_bytes;
  for (int i = 0; i < 3000; ++i) {
    if (i % 3 == 0 || near_bytes.size() < 8) {
      near_enc.Literal(static_cast<uint8_t>(i * 13));
      near_bytes.push_back(static_cast<uint8_t>(i * 13));
    } else {
      int len = 3 + i % 58;
      int back = i % 7;
      near_enc.Match(len, back);
      for (int n = 0; n < len; ++n) near_bytes.push_back(near_bytes[near_bytes.size() - 1 - back]);
    }
  }
  const Coded streams[] = {mixed, {near_enc.Finish(), near_bytes}};
  for (const Coded& c : streams) {
    const size_t full = c.packed.size();
    for (size_t packed_size : {full, full - 1, full - 95, full - 97, full / 2 + 1, size_t{200}}) {
      Decoded bytewise =
          Decode(c.packed, static_cast<uint32_t>(c.bytes.size()), 1, 0, static_cast<int64_t>(packed_size));
      if (packed_size == full) {
        EXPECT_TRUE(bytewise.bytes == c.bytes);
      }
      for (uint32_t chunk : {0xFFFFFFFFu, 1000u, 97u, 96u, 150u}) {
        SCOPED_TRACE(testing::Message()
                     << "packed " << packed_size << " of " << full << ", reads of " << chunk);
        Decoded d = Decode(c.packed, static_cast<uint32_t>(c.bytes.size()), chunk, 0,
                           static_cast<int64_t>(packed_size));
        EXPECT_EQ(d.outcome.code, bytewise.outcome.code);
        EXPECT_EQ(d.outcome.crc, bytewise.outcome.crc);
        EXPECT_EQ(d.outcome.produced, bytewise.outcome.produced);
        EXPECT_EQ(d.outcome.symbols, bytewise.outcome.symbols);
        EXPECT_TRUE(d.bytes == bytewise.bytes);
        EXPECT_EQ(d.state->input.count, bytewise.state->input.count);
        EXPECT_EQ(d.state->input.bits, bytewise.state->input.bits);
        EXPECT_EQ(d.state->input.fillers, bytewise.state->input.fillers);
      }
    }
  }
}

// Each decoding keeps its state where its caller put it: one started from
// the sink of another (a second archive read meanwhile) leaves the first
// one's tree, ring and input alone.
TEST(Lh1Decoder, EachStateIsItsCallers) {
  Coded outer = LiteralsAndMatches(3 * LH1_OUTPUT_BLOCK, 1);
  Coded inner = LiteralsAndMatches(LH1_OUTPUT_BLOCK + 1000, 2);
  struct Nested {
    MemorySink sink;
    const Coded* inner = nullptr;
    std::optional<Decoded> decoded;
  } nested;
  nested.inner = &inner;
  auto write = [](void* ctx, const uint8_t* data, uint32_t n) {
    auto* s = static_cast<Nested*>(ctx);
    // The first output block of the outer member: decode the inner one now.
    if (!s->decoded)
      s->decoded = Decode(s->inner->packed, static_cast<uint32_t>(s->inner->bytes.size()), 333);
    return WriteMemory(&s->sink, data, n);
  };
  MemorySource src{&outer.packed, 0, 1000};
  auto state = std::make_unique<Lh1State>();
  Lh1Outcome o =
      DecodeLh1(state.get(), Lh1Source{ReadMemory, &src, static_cast<uint32_t>(outer.packed.size())},
                Lh1Sink{write, &nested}, static_cast<uint32_t>(outer.bytes.size()));
  EXPECT_EQ(o.code, LZH_OK);
  EXPECT_GE(nested.sink.writes, 3);
  EXPECT_TRUE(nested.sink.bytes == outer.bytes);
  ASSERT_TRUE(nested.decoded);
  EXPECT_EQ(nested.decoded->outcome.code, LZH_OK);
  EXPECT_TRUE(nested.decoded->bytes == inner.bytes);
}

// The committed fixtures: every -lh1- member decodes to its original size
// with the CRC of its header, whatever the size of the source's reads.
TEST(Lh1Decoder, FixtureMembersMatchTheirCrc) {
  int decoded = 0;
  for (const char* name : {"sizes.lzh", "dirs.lzh"}) {
    std::ifstream f(std::string(INFSETUP_TEST_DATA) + "/lzh/data/" + name, std::ios::binary);
    std::vector<uint8_t> archive((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(archive.empty()) << name;
    size_t pos = 0;
    while (pos < archive.size() && archive[pos] != 0) {
      const uint8_t* h = archive.data() + pos;
      ASSERT_EQ(HeaderChecksum(h), h[LZH_HDR_CHECKSUM]);
      ASSERT_TRUE(HeaderHasCrc(h));
      uint32_t packed_size = HeaderLong(h, LZH_HDR_PACKED);
      uint32_t original = HeaderLong(h, LZH_HDR_ORIGINAL);
      size_t data = pos + h[LZH_HDR_SIZE] + 2;
      if (h[LZH_HDR_METHOD + 3] == '1') {
        std::vector<uint8_t> packed(archive.begin() + static_cast<long>(data),
                                    archive.begin() + static_cast<long>(data + packed_size));
        for (uint32_t chunk : {0xFFFFFFFFu, 1u, 1000u}) {
          Decoded d = Decode(packed, original, chunk);
          EXPECT_EQ(d.outcome.code, LZH_OK) << name << " " << pos;
          EXPECT_EQ(d.bytes.size(), original);
          EXPECT_EQ(d.outcome.crc, HeaderCrc(h)) << name << " member at " << pos;
          EXPECT_EQ(BitwiseCrc(d.bytes), HeaderCrc(h));
        }
        ++decoded;
      }
      pos = data + packed_size;
    }
  }
  EXPECT_GE(decoded, 10);
}

}  // namespace
