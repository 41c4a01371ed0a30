// Find first / find next: each search's matches are gathered at its first
// call and handed out one by one from a slot its record names.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/fat/names.h"
#include "platform/dos/dos_state.h"

namespace dos {

namespace {

constexpr uint8_t kSearchMagic0 = 'F';
constexpr uint8_t kSearchMagic1 = 'S';

Search* SearchOf(const DosFindData* data) {
  if (data->reserved[0] != kSearchMagic0 || data->reserved[1] != kSearchMagic1) return nullptr;
  uint16_t slot;
  uint32_t serial;
  std::memcpy(&slot, data->reserved + 2, 2);
  std::memcpy(&serial, data->reserved + 4, 4);
  if (slot >= kMaxSearches) return nullptr;
  Search& s = S().searches[slot];
  if (!s.used || s.serial != serial) return nullptr;
  return &s;
}

// The entry of a file or directory, its kept attribute and date read when
// the file may hold them.
DriveEntry HostEntry(const std::string& dos_name, const std::string& host, const struct stat& st, bool attrib,
                     bool date) {
  DriveEntry e;
  e.name = dos_name;
  e.attrib = AttributesOf(host, st, attrib);
  DateOf(host, st, &e.date, &e.time, -1, date);
  e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
  return e;
}

// The entry a listing shows for a name of a host directory (its lstat in
// `st`): false for what a drive does not show (a link that leaves the
// drive, a device) and for attributes the mask does not admit.
bool ShownEntry(const std::string& root, const std::string& dos_name, const std::string& host, struct stat st,
                uint8_t attr_mask, DriveEntry* out) {
  if (S_ISLNK(st.st_mode) && (!LinkContained(root, host) || stat(host.c_str(), &st) != 0)) return false;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  KeptXattrs kept = ListKeptXattrs(host, st);
  uint8_t a = AttributesOf(host, st, kept.attrib);
  if (!MaskAdmits(a, attr_mask)) return false;
  *out = HostEntry(dos_name, host, st, kept.attrib, kept.date);
  return true;
}

void FillRecord(DosFindData* data, const DosFindData& entry) {
  data->attrib = entry.attrib;
  data->wr_time = entry.wr_time;
  data->wr_date = entry.wr_date;
  data->size = entry.size;
  std::memset(data->name, 0, sizeof data->name);
  std::memcpy(data->name, entry.name, sizeof data->name - 1);
}

}  // namespace

std::string HostVolumeLabel(int drive) { return std::string("DRIVE_") + static_cast<char>('A' + drive); }

DriveEntry HostEntryOf(const std::string& dos_name, const std::string& host, const struct stat& st) {
  return HostEntry(dos_name, host, st, true, true);
}

void ListHostDir(int drive, const Resolved& dir, const std::string& pattern11, uint8_t attr_mask,
                 std::vector<DriveEntry>* out) {
  const DirNames* names = NamesOf(dir.host, dir.st);
  if (!names) return;
  const std::string& root = S().drives[drive].host_root;
  for (const auto& [dos_name, host_names] : names->names) {
    if (!dosnames::MatchesPattern(pattern11, dos_name)) continue;
    std::string host = dir.host + "/" + host_names.front();
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) continue;
    DriveEntry e;
    if (ShownEntry(root, dos_name, host, st, attr_mask, &e)) out->push_back(std::move(e));
  }
}

DosFindData MakeFindEntry(const std::string& name, uint8_t attrib, uint16_t date, uint16_t time,
                          uint32_t size) {
  DosFindData e;
  e.attrib = attrib;
  e.wr_date = date;
  e.wr_time = time;
  e.size = size;
  std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
  return e;
}

bool MaskAdmits(uint8_t attrib, uint8_t mask) {
  uint8_t special = attrib & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
  return (special & ~mask) == 0;
}

int StartSearch(std::vector<DosFindData> entries, DosFindData* data) {
  std::memset(data->reserved, 0, sizeof data->reserved);
  if (entries.empty()) return DOS_ENOENT;

  // A free slot, or else the oldest search gives way.
  DosState& s = S();
  int slot = 0;
  for (int i = 0; i < kMaxSearches; ++i) {
    if (!s.searches[i].used) {
      slot = i;
      break;
    }
    if (s.searches[i].serial < s.searches[slot].serial) slot = i;
  }
  Search& sr = s.searches[slot];
  sr.used = true;
  sr.serial = s.next_serial++;
  sr.entries = std::move(entries);
  sr.next = 1;
  FillRecord(data, sr.entries[0]);
  data->reserved[0] = kSearchMagic0;
  data->reserved[1] = kSearchMagic1;
  uint16_t slot16 = static_cast<uint16_t>(slot);
  std::memcpy(data->reserved + 2, &slot16, 2);
  std::memcpy(data->reserved + 4, &sr.serial, 4);
  if (sr.next >= sr.entries.size()) sr.entries.clear();
  return DOS_OK;
}

}  // namespace dos

using namespace dos;

int DosFindFirst(const char* pattern, uint8_t attr_mask, DosFindData* data) {
  if (!data) return DOS_EINVALFUNC;
  // Nothing is changed on the drive: the host's changes are taken in once.
  ServiceScope service;
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(pattern, true, &p, &b);
  if (rc != DOS_OK) return rc;
  if (p.comps.empty() || p.trailing_sep) return DOS_ENOENT;
  std::string mask_name = p.comps.back();
  DosComponents dir = p.comps;
  dir.pop_back();
  DriveEntry dir_entry;
  rc = b->Lookup(dir, &dir_entry);
  if (rc == DOS_EREAD) return rc;
  if (rc != DOS_OK || !dir_entry.is_dir()) return DOS_ENOPATH;
  std::string pattern11 = dosnames::ElevenForm(mask_name);

  std::vector<DosFindData> entries;
  bool in_root = dir.empty();
  if ((attr_mask & DOS_ATTR_VOLUME) && in_root) {
    std::optional<DriveEntry> label = b->VolumeLabel();
    if (label && dosnames::MatchesPattern(pattern11, label->name)) {
      entries.push_back(MakeFindEntry(label->name, DOS_ATTR_VOLUME, label->date, label->time, 0));
    }
  }
  if (attr_mask != DOS_ATTR_VOLUME) {
    if (!in_root) {
      for (const char* dots : {".", ".."}) {
        if ((attr_mask & DOS_ATTR_DIRECTORY) && dosnames::MatchesPattern(pattern11, dots)) {
          entries.push_back(MakeFindEntry(dots, DOS_ATTR_DIRECTORY, dir_entry.date, dir_entry.time, 0));
        }
      }
    }
    std::vector<DriveEntry> listed;
    if (!p.has_wildcards) {
      DriveEntry e;
      rc = b->Lookup(p.comps, &e);
      if (rc == DOS_OK) listed.push_back(e);
      if (rc == DOS_EREAD) return rc;
    } else {
      rc = b->List(dir, &listed);
      if (rc != DOS_OK) return rc;
    }
    for (const DriveEntry& e : listed) {
      if (!dosnames::MatchesPattern(pattern11, e.name)) continue;
      if (!MaskAdmits(e.attrib, attr_mask)) continue;
      entries.push_back(MakeFindEntry(e.name, e.attrib, e.date, e.time, e.is_dir() ? 0 : e.size));
    }
  }
  return StartSearch(std::move(entries), data);
}

int DosFindNext(DosFindData* data) {
  if (!data) return DOS_EINVALFUNC;
  Search* sr = SearchOf(data);
  if (!sr || sr->next >= sr->entries.size()) {
    if (sr) *sr = Search{};
    return DOS_ENOMOREFILES;
  }
  FillRecord(data, sr->entries[sr->next++]);
  return DOS_OK;
}
