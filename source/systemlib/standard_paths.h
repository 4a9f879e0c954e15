#pragma once
// The standard folders of the user and the process, and the small path helpers start-up code needs.

#include <cstdint>
#include <string>

namespace StandardPaths
{
// The application name names the per-user folder; the sub-folder (per account) sits inside it when set.
void SetAppName(const std::string& appName, const std::string& subFolder);
std::string GetAppName();
// The preference folder of "Mure"/<application>, ending with '/', then the sub-folder and '/' when set.
std::string GetUserDataPath();
std::string GetAgreementsPath();
// The current directory followed by '/'; empty when it cannot be read.
std::string GetWorkingDirectory();
// The host name cut to 15 characters; "Unknown" when it cannot be read.
std::string GetComputerName();
} // namespace StandardPaths

namespace PathUtil
{
// The disk path the mounts resolve a virtual path to; empty when none does.
std::string GetFullPath(const std::string& virtualPath);
std::string GetFullPath(const char* virtualPath);
// Everything up to and including the last '/' or '\\'; empty when there is none or it is the first character.
std::string GetDirectory(std::string path);
} // namespace PathUtil

// What stream extraction reads from the text (leading blanks skipped, the rest ignored); 0 when it fails.
uint32_t ParseUInt32(const std::string& text);
