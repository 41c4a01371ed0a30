// What the script takes from the disk: files looked up with the DOS
// services, archives walked and tested with the LZH reader.
#include <cstdint>
#include <vector>

#include "check/checker.h"
#include "lzh/archive_reader.h"
#include "lzh/lzh_codes.h"
#include "lzh/member_header.h"
#include "platform/dos/dos.h"

namespace checker {

namespace {

struct ArchiveWalk {
  // Empty means no damage has been found; both writers test for that first, so the earliest
  // finding is the one reported.
  std::string damage;
  // One header copy per visited member, damaged or not. The names are matched only after the walk,
  // and the count tells how far a failed walk came.
  std::vector<std::vector<uint8_t>> headers;
};

bool VisitMember(void* ctx, const LzhMemberInfo& member) {
  auto* walk = static_cast<ArchiveWalk*>(ctx);
  // The two bytes are added to what header_size counts: a header_size of 30 copies 32 bytes.
  walk->headers.emplace_back(member.header, member.header + member.header_size + 2);
  int16_t r = TestVisitedMember();
  if (r < 0 && walk->damage.empty())
    walk->damage = "member " + std::to_string(member.number) + " (" + member.name + "): " + LzhResultText(r);
  // The result is true for a damaged member too; the damage travels only through the walk's
  // context.
  return true;
}

void NoArchiveBox(int16_t) {}

}  // namespace

void Checker::CheckDiskFile(LineRef line, const std::string& command, const std::string& path) {
  if (!OnDisk(path)) return;
  DosFindData data;
  std::vector<char> variant(path.size() + 1);
  // Either name is enough: the path as written is tried only when the alternate one is not found.
  if (SysAlternateName(variant.data(), static_cast<int>(variant.size()), path.c_str()) &&
      DosFindFirst(variant.data(), kCopySearchMask, &data) == DOS_OK)
    return;
  if (DosFindFirst(path.c_str(), kCopySearchMask, &data) == DOS_OK) return;
  Error(line, "missing-file",
        "the disk has no file " + path + ": " + command + " will pass over it in silence");
}

void Checker::CheckArchive(LineRef line, const std::string& archive, const std::string* member,
                           bool by_path) {
  if (!OnDisk(archive)) return;
  uint8_t attributes = 0;
  if (DosGetAttributes(archive.c_str(), &attributes) != DOS_OK) {
    if (by_path)
      Error(line, "missing-file",
            "the disk has no archive " + archive + ": unarc shows \"Error Unarchiving Files(s)\"");
    else
      Error(line, "missing-file",
            "the disk has no archive " + archive + ": unarc unpacks nothing, in silence");
    return;
  }
  ArchiveWalk walk;
  // The hook is set just before the walk and taken back right after it, ahead of every later
  // return, so that it never outlives this check.
  SetArchiveErrorHook(NoArchiveBox);
  int32_t r = WalkArchiveMembers(archive.c_str(), VisitMember, &walk);
  SetArchiveErrorHook(nullptr);
  // A failed walk is described by its position only if no member was blamed: with two headers
  // collected the text says "after member 2".
  if (r < 0 && walk.damage.empty())
    walk.damage =
        "after member " + std::to_string(walk.headers.size()) + ": " + LzhResultText(static_cast<int>(r));
  if (!walk.damage.empty()) {
    Error(line, "damaged-archive", "the archive " + archive + " is damaged: " + walk.damage);
    // After damage the list of headers may be incomplete, so looking for the member in it could
    // report a false missing-member.
    return;
  }
  // A null member means that the whole archive is unpacked, so there is no name to look for.
  if (!member) return;
  std::string name = FileNamePart(member->c_str());
  for (const std::vector<uint8_t>& header : walk.headers)
    if (StoredNameMatches(header.data(), name.c_str(), static_cast<int>(name.size()))) return;
  Error(line, "missing-member",
        "the archive " + archive + " has no member " + name + ": unarc writes nothing, in silence");
}

}  // namespace checker
