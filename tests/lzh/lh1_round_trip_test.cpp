// The -lh1- encoder against the decoder: every input of the table comes
// back byte for byte with its CRC, and the limit that makes a member stored
// stops the encoder before the sink has that many bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzh/crc16.h"
#include "lzh/lh1_decoder.h"
#include "lzh/lh1_encoder.h"
#include "lzh/lzh_codes.h"

namespace {

using Data = std::vector<uint8_t>;

// A read position over a vector it does not own, so the vector has to outlive it. The encoder and
// the decoder both read through it.
struct PlainSource {
  const Data* data;
  size_t pos = 0;
  uint32_t chunk = 0xFFFFFFFF;  // largest piece one read hands out
};

// Hands out the smallest of the caller's room, the chunk and what is left. At the end that is 0,
// again on each further call, since the position stays put. With 20000 bytes, a chunk of 7 and
// enough room, 2857 reads give 7 bytes and the last one gives 1.
uint32_t ReadPlain(void* ctx, uint8_t* buf, uint32_t cap) {
  auto* s = static_cast<PlainSource*>(ctx);
  size_t n = std::min<size_t>({cap, s->chunk, s->data->size() - s->pos});
  // An empty vector may have a null data pointer, which memcpy does not allow even for a length of
  // 0.
  if (n > 0) std::memcpy(buf, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<uint32_t>(n);
}

struct PlainSink {
  Data bytes;
  int writes = 0;
  int fail_at_write = 0;  // 1 = the first write fails; 0 = never
};

// The call is counted before the comparison, so the count is at least 1 and a fail_at_write of 0
// never matches. A refused piece is not appended.
bool WritePlain(void* ctx, const uint8_t* data, uint32_t n) {
  auto* s = static_cast<PlainSink*>(ctx);
  if (++s->writes == s->fail_at_write) return false;
  s->bytes.insert(s->bytes.end(), data, data + n);
  return true;
}

// The packed bytes are whatever reached the sink, also after an early stop, so a test can hold
// their number against the limit.
struct Encoded {
  Lh1EncodeOutcome outcome;
  Data packed;
};

Encoded Encode(const Data& in, uint64_t limit = UINT64_MAX, uint32_t chunk = 0xFFFFFFFF,
               int fail_at_write = 0) {
  auto state = std::make_unique<Lh1EncoderState>();
  PlainSource src{&in, 0, chunk};
  PlainSink sink;
  sink.fail_at_write = fail_at_write;
  Lh1EncodeOutcome r = EncodeLh1(state.get(), ReadPlain, &src, Lh1Sink{WritePlain, &sink}, limit);
  return {r, sink.bytes};
}

Data Decode(const Data& packed, uint32_t original, Lh1Outcome* outcome) {
  auto state = std::make_unique<Lh1State>();
  PlainSource src{&packed};
  PlainSink sink;
  *outcome = DecodeLh1(state.get(), Lh1Source{ReadPlain, &src, static_cast<uint32_t>(packed.size())},
                       Lh1Sink{WritePlain, &sink}, original);
  return sink.bytes;
}

// The raw values of std::mt19937 are fixed by the standard, so a seed gives the same text with any
// library and the size bounds below stay comparable.
Data Text(size_t n, unsigned seed) {
  static const char* const kWords[] = {"the",     "setup",   "disk",  "file",     "windows",
                                       "program", "install", "group", "of",       "archive",
                                       "member",  "and",     "to",    "directory"};
  std::mt19937 rng(seed);
  Data out;
  while (out.size() < n) {
    std::string w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  // The last word or its separator may run past n and is cut here.
  out.resize(n);
  return out;
}

Data Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Data out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Equal bytes lie exactly piece.size() apart, which sets the distance a match has to reach back.
Data Repeat(const Data& piece, int times) {
  Data out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

struct RoundTripCase {
  const char* what;
  Data data;
  uint32_t chunk = 0xFFFFFFFF;
};

TEST(Lh1RoundTrip, EveryInputComesBackWithItsCrc) {
  Data runs;
  // Run lengths go from 1 to 290, on both sides of the longest match of 60: i = 0 gives one byte
  // of 0, i = 1 gives 38 bytes of 11, i = 8 gives 7 bytes of 88.
  for (int i = 0; runs.size() < 300000; ++i)
    runs.insert(runs.end(), 1 + (i * 37) % 290, static_cast<uint8_t>(i * 11));
  const RoundTripCase cases[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"two bytes", {0x00, 0x00}},
      {"three equal bytes", {7, 7, 7}},
      {"a byte repeated past one match", Data(61, 'x')},
      {"spaces, as the ring starts", Data(200, ' ')},
      {"zeros", Data(200, 0)},
      {"the ring's start pattern itself",
       [] {
         Data d;
         // 3328 is 13 * 256, so the first part holds each byte value 13 times in a row; the other
         // 768 bytes count from 0 to 255 three times.
         for (int p = 0; p < 4096; ++p) d.push_back(static_cast<uint8_t>(p < 3328 ? p / 13 : p));
         return d;
       }()},
      {"a repeat exactly one ring back", Repeat(Random(4096, 1), 3)},
      {"a repeat one byte beyond the ring", Repeat(Random(4097, 2), 3)},
      {"text across blocks and the tree's rebuilds", Text(400000, 3)},
      {"text read a few bytes at a time", Text(20000, 4), 7},
      {"random data", Random(5000, 5)},
      {"runs", runs},
      {"all byte values",
       [] {
         Data d;
         // 7 is odd, so each full block of 256 bytes holds all byte values; the shifted term adds
         // one per block, so a block is no plain copy of the one before.
         for (int i = 0; i < 70000; ++i) d.push_back(static_cast<uint8_t>(i * 7 + (i >> 8)));
         return d;
       }()},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.what);
    Encoded e = Encode(c.data, UINT64_MAX, c.chunk);
    ASSERT_EQ(e.outcome.code, LZH_OK);
    // Shrunk is measured against the limit, not the input: with UINT64_MAX even the empty input
    // and random data count as shrunk.
    EXPECT_TRUE(e.outcome.shrunk);
    EXPECT_EQ(e.outcome.consumed, c.data.size());
    EXPECT_EQ(e.outcome.packed, e.packed.size());
    const uint16_t crc = Crc16Update(0, c.data.data(), c.data.size());
    EXPECT_EQ(e.outcome.crc, crc);
    Lh1Outcome d;
    Data back = Decode(e.packed, static_cast<uint32_t>(c.data.size()), &d);
    EXPECT_EQ(d.code, LZH_OK);
    EXPECT_EQ(d.crc, crc);
    EXPECT_TRUE(back == c.data);
  }
}

TEST(Lh1RoundTrip, TextAndRepeatsShrink) {
  // Compression that does not find repeats still decodes: the sizes show it finds them.
  EXPECT_LT(Encode(Text(100000, 6)).packed.size(), 100000u * 40 / 100);
  // The first 1000 random bytes must go out nearly as they are. The other 49000 need at least 817
  // matches of 60, for which about 2000 bytes are left.
  EXPECT_LT(Encode(Repeat(Random(1000, 7), 50)).packed.size(), 1000u + 2000u);
  EXPECT_LT(Encode(Data(100000, 'a')).packed.size(), 100000u / 20);
}

TEST(Lh1RoundTrip, StopsAtTheLimit) {
  Data noise = Random(300000, 8);
  // Random bytes do not pack below their own size, so the limit is reached. That is a normal
  // result with LZH_OK, not an error.
  Encoded e = Encode(noise, noise.size());
  EXPECT_EQ(e.outcome.code, LZH_OK);
  EXPECT_FALSE(e.outcome.shrunk);
  EXPECT_LT(e.packed.size(), noise.size());

  // One byte under what the text packs to: stopped; exactly one over: shrunk.
  Data text = Text(150000, 9);
  // The size without a limit is the measure. The limit is exclusive: if the text packs to 60000
  // bytes, a limit of 60000 stops it and 60001 lets it through.
  size_t full = Encode(text).packed.size();
  Encoded under = Encode(text, full);
  EXPECT_FALSE(under.outcome.shrunk);
  EXPECT_LT(under.packed.size(), full);
  Encoded over = Encode(text, full + 1);
  EXPECT_TRUE(over.outcome.shrunk);
  EXPECT_EQ(over.packed.size(), full);

  EXPECT_FALSE(Encode({}, 0).outcome.shrunk);  // nothing packs below nothing
}

TEST(Lh1RoundTrip, SinkFailureEndsEncoding) {
  // The last argument makes the sink refuse its first write, so no packed byte is kept and the
  // encoder has to pass the failure on.
  Encoded e = Encode(Text(400000, 10), UINT64_MAX, 0xFFFFFFFF, 1);
  EXPECT_EQ(e.outcome.code, LZH_E_WRITE);
  EXPECT_FALSE(e.outcome.shrunk);
}

}  // namespace
