// The label index. PrefixCompare (a = the wanted label of n bytes, b = a
// header's label of k bytes) matches exactly when
//   - n is 0: b is empty or begins with a blank (a's NUL equals the blank);
//   - otherwise, with m = the bytes compared (n, or 1 when n does not fit
//     the count's 16 bits as more than 1): the first min(k, m) bytes of a
//     and b are equal folded, and either k >= m, or the byte a[k] is a blank
//     (it meets b's NUL).
// Folding is OR 0x20. The labels sorted by their folded bytes put every
// label that begins with a given text in one span, and the exact ones at
// its start; a tree of least script orders over the sorted labels gives the
// first header of a span.
#include "script/label_index.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kNone = UINT32_MAX;

inline uint8_t Folded(char c) { return static_cast<uint8_t>(static_cast<uint8_t>(c) | 0x20); }

// Three-way order of a label against the first `length` bytes of text,
// folded. With `prefix`, a label that begins with them compares equal.
int Order(const char* label, const char* text, size_t length, bool prefix) {
  for (size_t i = 0;; ++i) {
    if (i == length) return prefix || label[i] == 0 ? 0 : 1;
    if (label[i] == 0) return -1;
    uint8_t a = Folded(label[i]), b = Folded(text[i]);
    if (a != b) return a < b ? -1 : 1;
  }
}

bool Before(const char* x, const char* y) {
  for (size_t i = 0;; ++i) {
    if (y[i] == 0) return false;
    if (x[i] == 0) return true;
    uint8_t a = Folded(x[i]), b = Folded(y[i]);
    if (a != b) return a < b;
  }
}

}  // namespace

LabelIndex::LabelIndex(const char* image) : image_(image) {
  // The same lines the walk visits, in its order.
  LineRef line = FirstScriptLine(image);
  while (line && *line != kScriptEndMark) {
    if (*line == '[') {
      const char* close = strchr(line, ']');
      if (close && close[1] == ':') {
        LineRef after = SkipToNextLine(line);
        sorted_.push_back({close + 2, static_cast<uint32_t>(headers_.size())});
        headers_.push_back({line, *after != '[' && *after != kScriptEndMark});
      }
    }
    line = SkipToNextLine(line);
  }
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const Entry& x, const Entry& y) { return Before(x.label, y.label); });
  size_t n = sorted_.size();
  tree_.assign(2 * n, kNone);
  for (size_t i = 0; i < n; ++i) tree_[n + i] = sorted_[i].order;
  for (size_t i = n; i-- > 1;) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
}

void LabelIndex::Range(const char* text, size_t length, bool exact, size_t* lo, size_t* hi) const {
  auto first = std::partition_point(sorted_.begin(), sorted_.end(),
                                    [&](const Entry& e) { return Order(e.label, text, length, true) < 0; });
  auto last = std::partition_point(first, sorted_.end(),
                                   [&](const Entry& e) { return Order(e.label, text, length, !exact) <= 0; });
  *lo = static_cast<size_t>(first - sorted_.begin());
  *hi = static_cast<size_t>(last - sorted_.begin());
}

uint32_t LabelIndex::MinOrder(size_t lo, size_t hi) const {
  uint32_t best = kNone;
  size_t n = sorted_.size();
  for (lo += n, hi += n; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) best = std::min(best, tree_[lo++]);
    if (hi & 1) best = std::min(best, tree_[--hi]);
  }
  return best;
}

bool LabelIndex::Find(const char* label, LineRef* header, LineRef* line) const {
  size_t length = strlen(label);
  uint32_t best = kNone;
  size_t lo = 0, hi = 0;
  auto take = [&](const char* text, size_t count, bool exact) {
    Range(text, count, exact, &lo, &hi);
    best = std::min(best, MinOrder(lo, hi));
  };
  if (length == 0) {
    take("", 0, true);
    take(" ", 1, false);
  } else {
    int16_t count = static_cast<int16_t>(length);
    size_t m = count <= 1 ? 1 : static_cast<size_t>(count);
    take(label, m, false);
    // A shorter label ends where the wanted one holds a blank.
    for (size_t k = 0; k < m; ++k)
      if (Folded(label[k]) == 0x20) take(label, k, true);
  }
  if (best == kNone) return false;
  *header = headers_[best].line;
  *line = headers_[best].has_lines ? headers_[best].line : nullptr;
  return true;
}
