#include "lzh/bit_input.h"

#include <cstring>

void BitInputReset(BitInput* in, Lh1ReadFn read, void* ctx, uint32_t packed_size) {
  in->bits = 0;
  in->count = 0;
  in->next = BitInputBlock(in);
  in->end = BitInputBlock(in);
  in->read = read;
  in->ctx = ctx;
  in->left = packed_size;
  in->fillers = 0;
  in->source_short = false;
}

uint8_t BitInputRefillByte(BitInput* in, uint8_t filler) {
  if (in->left > 0 && !in->source_short) {
    uint32_t want = in->left < LH1_INPUT_BLOCK ? in->left : LH1_INPUT_BLOCK;
    // The tail of the old block (or of the history before it) goes in front.
    std::memmove(in->buffer, in->end - LH1_INPUT_HISTORY, LH1_INPUT_HISTORY);
    uint8_t* block = BitInputBlock(in);
    uint32_t got = in->read(in->ctx, block, want);
    if (got > want) got = want;
    if (got == 0) {
      in->source_short = true;
    } else {
      in->left -= got;
      in->next = block;
      in->end = block + got;
      return *in->next++;
    }
  }
  ++in->fillers;
  return filler;
}
