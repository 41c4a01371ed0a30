// DOS names and their host spellings: 8.3 validation, the code page for
// bytes 0x80-0xFF, and the 11-character form find first/next matches on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dosnames {

constexpr size_t kMaxBaseName = 8;
constexpr size_t kMaxExtension = 3;

// A character that may appear in a DOS file name (wildcards excluded).
bool IsNameChar(unsigned char c);
// Normalizes one component of a DOS path: upper case, base name and
// extension cut to 8 and 3 characters. Wildcards are kept when allowed.
// Returns nullopt for an invalid component.
std::optional<std::string> NormalizeComponent(const std::string& component, bool allow_wildcards);
// The DOS name a host file name shows as, or nullopt when it is not a
// valid 8.3 name (such files are invisible to DOS).
std::optional<std::string> HostToDos(const std::string& host_name);
// The host spelling of a new DOS name (bytes 0x80-0xFF through the code page).
std::string DosToHost(const std::string& dos_name);
// The 11-character blank-padded form of a name or a pattern ('*' becomes '?'s).
std::string ElevenForm(const std::string& name);
bool MatchesPattern(const std::string& pattern_eleven, const std::string& name);
// The 8.3 name of a FAT directory entry from its eleven name bytes (0x05
// first standing for 0xE5), or nullopt for a name DOS could not open (bytes
// that are no name characters, lower case) and for "." and "..".
std::optional<std::string> EntryName(const uint8_t* name11);

}  // namespace dosnames
