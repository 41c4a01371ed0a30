// The labelled headers of one ScriptImage, gathered once when the image is
// loaded, so that a jump finds its label without walking the script from
// its start. The answer is the walk's own: the first labelled header in
// script order whose label matches by PrefixCompare over the wanted
// label's length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/script.h"

class LabelIndex {
 public:
  // The labelled headers the walk from the image's first line passes,
  // up to the end mark or the first line that holds a 0x1A.
  explicit LabelIndex(const char* image);

  const char* image() const { return image_; }
  // The first labelled header whose label matches, and the line a jump
  // lands on (the header itself, or none when no line follows it); false
  // when no labelled header matches.
  bool Find(const char* label, LineRef* header, LineRef* line) const;

 private:
  struct Entry {
    const char* label;  // the text after the ':'
    uint32_t order;     // the header's place among the labelled headers
  };
  struct Header {
    LineRef line;
    bool has_lines;
  };
  // The entries of [lo, hi) of sorted_ whose label begins with the first
  // `length` bytes of `text` (or equals them exactly), folded.
  void Range(const char* text, size_t length, bool exact, size_t* lo, size_t* hi) const;
  uint32_t MinOrder(size_t lo, size_t hi) const;

  const char* image_;
  std::vector<Header> headers_;  // in script order
  std::vector<Entry> sorted_;    // by folded label, shorter before longer
  std::vector<uint32_t> tree_;   // the least order over spans of sorted_
};
