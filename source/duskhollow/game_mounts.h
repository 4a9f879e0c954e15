#pragma once
// The game's mount points: where its log, settings and saves live (under the storage root), the game data
// (the data folder, its packages and the extension packages), and the per-user folders.

#include <string>
#include <vector>

// The folder and the name with exactly one separator between them, whatever the folder ends with.
std::string JoinPath(const std::string& folder, const std::string& name);
// The extension packages named by the "dlc" launch option ("a,b"), in order; names that would reach
// outside the folder beside the data are dropped with a log line.
std::vector<std::string> SplitExtensionNames(const std::string& option);

// "LOGGING" on the storage root, created when missing.
void MountLoggingFolder(const std::string& storageRoot);
// "SAVEROOT" and "SETTINGS" on the storage root.
void MountSettingsFolders(const std::string& storageRoot);
// Enters "../data" and mounts it, "../data.zip", "../data_scripts.zip" and the extension packages as the
// default mount; missing packages are skipped. The mods folder and the workshop's download cache beside the
// data folder answer the default mount's "../mods/" and "../cached_mods/" paths.
void MountGameData();
// "CACHE", "SAVEGAME", "CLIENT_SAVE", "FEEDBACK", "AGREEMENTS" and "GAMEDATA".
void MountUserFolders(const std::string& storageRoot);
