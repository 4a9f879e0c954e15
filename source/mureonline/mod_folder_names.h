#pragma once
// What every workshop implementation shares about mod folders: a folder "workshop-<decimal id>" under
// "../mods" holds a mod from the workshop, every other folder is the player's own and is never touched; the
// version of a workshop item travels in its tags as "version:<text>".

#include <cstdint>
#include <string>

namespace zarn
{

constexpr const char* kModsFolder = "../mods";
constexpr const char* kWorkshopFolderPrefix = "workshop-";
constexpr size_t kWorkshopFolderPrefixLength = 9;

// At least 9 characters, the first 9 "workshop-" (case-sensitive).
bool IsWorkshopModName(const char* name);
// "workshop-<id>".
std::string WorkshopFolderName(uint64_t id);
std::string WorkshopIdText(uint64_t id);
// The decimal number after the first 9 characters, 0 without digits; the prefix itself is not tested.
uint64_t ParseWorkshopFolderId(const char* name);
// The id of a name that is exactly "workshop-" and a non-zero decimal id (so that every path built from it is
// the folder of that id and nothing else), else 0.
uint64_t StrictWorkshopFolderId(const char* name);
// "../mods/workshop-<id>".
std::string WorkshopModFolderPath(uint64_t id);
// The tags contain "client_only_mod".
bool IsClientOnlyMod(const char* tags);
// The text after the first "version:" up to the next ",", trimmed of blanks and lower-cased; false (and "")
// when the tags hold no version.
bool ParseVersionTag(const char* tags, std::string& version);

} // namespace zarn
