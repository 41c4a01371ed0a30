// The busy cursor: an eight-frame hourglass that advances one frame each
// time the work reports progress (not by time).
#pragma once

#include <cstdint>

#include "platform/win16.h"

constexpr int kBusyCursorFrames = 8;
constexpr WORD kBusyCursorFirst = 500;

struct BusyCursorState {
  HCURSOR frames[kBusyCursorFrames] = {};
  uint16_t frame_index = 0;
  int16_t active = 0;
  HCURSOR current_cursor = 0;
  HCURSOR saved_cursor = 0;
};

void LoadBusyCursorFrames();
void StartBusyCursor();
void StepBusyCursor();
void StopBusyCursor();
