#include "run/dos_paths.h"

#include <cstring>

#include "platform/kernel/kernel.h"

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
}  // namespace

bool AppendPathComponent(char* path, int path_size, const char* component) {
  if (component[0] != '\0' && component[1] == ':') component += 2;
  while (component[0] == '.' && (component[1] == '/' || component[1] == '\\')) component += 2;
  if (component[0] == '\0' || std::strcmp(component, ".") == 0) return true;
  size_t len = std::strlen(path);
  bool need_separator = len != 0 && !IsSeparator(path[len - 1]);
  size_t total = len + (need_separator ? 1 : 0) + std::strlen(component);
  if (total + 1 > static_cast<size_t>(path_size)) return false;
  if (need_separator) path[len++] = '\\';
  std::memcpy(path + len, component, std::strlen(component) + 1);
  return true;
}

const char* FileNamePart(const char* path) {
  const char* after = path;
  for (const char* p = path; *p; ++p) {
    if (IsSeparator(*p)) after = p + 1;
  }
  return after;
}

char* FileNamePart(char* path) { return const_cast<char*>(FileNamePart(static_cast<const char*>(path))); }

char* DirectoryPart(char* path) {
  size_t k = static_cast<size_t>(FileNamePart(path) - path);
  if (k >= 2 && (path[k - 1] == '/' || path[k - 1] == '\\') && path[k - 2] != ':') {
    path[k - 1] = '\0';
  } else {
    path[k] = '\0';
  }
  return path;
}

void TruncateTo83(char* path) {
  char* p = path;
  if (p[0] != '\0' && p[1] == ':') p += (p[2] == '\\') ? 3 : 2;
  bool in_extension = false;
  char* part = p;  // first character of the current part
  for (;;) {
    char c = *p;
    bool at_end = c == '\0';
    if (at_end || c == '\\' || c == '.') {
      size_t limit = in_extension ? 3 : 8;
      size_t n = static_cast<size_t>(p - part);
      if (n > limit) {
        if (at_end) {
          part[limit] = '\0';
          return;
        }
        std::memmove(part + limit, p, std::strlen(p) + 1);
        p = part + limit;
      }
      if (at_end) return;
      in_extension = (c == '.');
      part = p + 1;
    }
    ++p;
  }
}

int SysAlternateName(char* out, int out_size, const char* source) {
  size_t len = std::strlen(source);
  size_t kept = len + 1 > static_cast<size_t>(out_size) ? static_cast<size_t>(out_size) - 1 : len;
  std::memcpy(out, source, kept);
  out[kept] = '\0';
  char* dot = std::strchr(out, '.');
  if (dot == nullptr || lstrcmpi(dot + 1, "sys") != 0) return 0;
  out[std::strlen(out) - 1] = '$';
  return 1;
}
