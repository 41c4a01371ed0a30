// The archive module: libarchive's reader of the archive formats a disk
// may come as.
#include "host/archive_read.h"

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <string>

namespace {

// 1G, 512M, 100K or a count of bytes.
std::string SizeText(uint64_t bytes) {
  const char* units[] = {"", "K", "M", "G"};
  int unit = 0;
  // Divides only while nothing is lost: 1572864 becomes 1536K, since 1536 is no multiple of 1024,
  // and 1000 stays 1000.
  while (unit < 3 && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + units[unit];
}

}  // namespace

// Directories and regular files only; links and devices are refused, never
// followed.
extern "C" bool InfsetupReadArchive(const uint8_t* bytes, size_t size, uint64_t max_bytes, ArchiveRead* out) {
  struct archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  bool ok = archive_read_open_memory(a, bytes, size) == ARCHIVE_OK;
  uint64_t total = 0;
  bool any = false;
  while (ok) {
    struct archive_entry* e = nullptr;
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) break;
    // A warning still delivers a usable entry; any other result but the end of the archive fails
    // the whole read.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      ok = false;
      break;
    }
    any = true;
    const char* name = archive_entry_pathname(e);
    std::string path = name ? name : "";
    mode_t type = archive_entry_filetype(e);
    // Hard links need a test of their own, because an archive can give them the type of a regular
    // file. A refused member does not fail the archive.
    if (archive_entry_hardlink(e) || archive_entry_symlink(e) || (type != AE_IFREG && type != AE_IFDIR)) {
      out->refused.push_back(PrintableName(path) + " (not a file or a directory)");
      archive_read_data_skip(a);
      continue;
    }
    dos::ArchiveFile f;
    f.path = path;
    f.is_dir = type == AE_IFDIR;
    f.mtime = archive_entry_mtime(e);
    if (!f.is_dir) {
      char buf[65536];
      while (true) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n < 0) {
          ok = false;
          break;
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        // The total runs over all members and is tested before the bytes are stored, so out never
        // holds more than max_bytes. Exactly max_bytes still passes.
        if (total > max_bytes) {
          out->why = "an archive whose files come to more than " + SizeText(max_bytes);
          ok = false;
          break;
        }
        f.data.insert(f.data.end(), buf, buf + n);
      }
      // The unfinished member is dropped, but earlier ones stay in out->files, so callers must go
      // by the return value.
      if (!ok) break;
    }
    out->files.push_back(std::move(f));
  }
  if (!ok && out->why.empty()) {
    const char* msg = archive_error_string(a);
    // The library's texts may end in a line feed: the message is one line.
    std::string text = msg ? msg : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // A failure before the first header means this is no archive at all, and why stays empty. The
    // size limit's message, set earlier, is kept.
    out->why = any && msg ? "a damaged archive: " + PrintableName(text) : "";
  }
  // The loops break instead of returning so that every path comes here. The error text belongs to
  // the reader and has to be copied before this.
  archive_read_free(a);
  return ok && any;
}
