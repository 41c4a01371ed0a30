#include "lzh/bit_input.h"

void BitInputReset(BitInput* in, Lh1ReadFn read, void* ctx, uint32_t packed_size) {
  in->bits = 0;
  in->count = 0;
  in->next = in->block;
  in->end = in->block;
  in->read = read;
  in->ctx = ctx;
  in->left = packed_size;
  in->fillers = 0;
  in->source_short = false;
}

uint8_t BitInputRefillByte(BitInput* in, uint8_t filler) {
  if (in->left > 0 && !in->source_short) {
    uint32_t want = in->left < LH1_INPUT_BLOCK ? in->left : LH1_INPUT_BLOCK;
    uint32_t got = in->read(in->ctx, in->block, want);
    if (got > want) got = want;
    if (got == 0) {
      in->source_short = true;
    } else {
      in->left -= got;
      in->next = in->block;
      in->end = in->block + got;
      return *in->next++;
    }
  }
  ++in->fillers;
  return filler;
}
