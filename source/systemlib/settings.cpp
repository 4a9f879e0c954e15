/*
 * Holds an ini document in memory, fills it from disk and answers typed queries from it. Load
 * checks the raw bytes before the parser sees them and hands a malformed file to SetAside. If the
 * rename there fails, mUnreadablePath carries that fact to Save, which then refuses the path. The
 * getters look the text up through FindValue and convert it on each call, so a value changed with
 * SetInt is seen at once but reaches the disk only with Save.
 */
#include "systemlib/settings.h"

#include "systemlib/ini_text.h"
#include "util/logger.h"
#include "zarn_sys/atomic_file.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"


#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

cSettings* gSettings = nullptr;

namespace
{
// Values this long are not numbers anyone wrote by hand.
constexpr size_t kMaxNumberLength = 64;
constexpr const char* kSetAsideSuffix = ".bad";
} // namespace

// With multi-key off a repeated key keeps the last value read, so a second Load overrides the keys
// it shares with the first.
cSettings::cSettings() : mDocument(/*utf8*/ false, /*multiKey*/ false, /*multiLine*/ false) {}

bool cSettings::Load(const char* virtualPath)
{
    if (!virtualPath)
        return false;
    std::unique_ptr<zarn::MemoryStream> stream = zarn::OpenReadStreamToMemory(virtualPath);
    if (!stream)
        return false;
    const char* data = reinterpret_cast<const char*>(stream->GetData());
    const size_t length = size_t(stream->GetLength());
    if (!IsWellFormedIniText(data, length))
    {
        // Nothing uses the content after this, so the stream goes before the file is renamed.
        stream.reset();
        SetAside(virtualPath);
        return false;
    }
    const SI_Error result = mDocument.LoadData(data ? data : "", length);
    Print();
    return result == SI_OK;
}

void cSettings::SetAside(const char* virtualPath)
{
    // What the reader would make of the file is only part of it, and the shutdown save would replace the
    // rest: the player's file is moved out of the way whole instead, and the defaults hold for this run.
    const std::string keptPath = std::string(virtualPath) + kSetAsideSuffix;
    std::string diskPath;
    std::string keptDisk;
    // The suffix goes after the whole name ("settings.ini" becomes "settings.ini.bad"). rename
    // replaces an older file of that name, so only the latest one is kept.
    if (zarn::GetFullPath(virtualPath, diskPath) && zarn::GetFullPath(keptPath.c_str(), keptDisk) &&
        ::rename(diskPath.c_str(), keptDisk.c_str()) == 0)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "SETTINGS: %s is not readable; it is kept as %s", virtualPath,
                  keptPath.c_str());
        return;
    }
    mUnreadablePath = virtualPath;
    LogPrintf(LogLevel_Warning, LogChannel_General,
              "SETTINGS: %s is not readable and cannot be kept as %s; it is left unchanged", virtualPath,
              keptPath.c_str());
}

bool cSettings::Save(const char* virtualPath)
{
    std::string text;
    // The text is built in memory first: if this fails, no file has been touched.
    if (mDocument.Save(text, /*addSignature*/ false) != SI_OK)
        return false;
    if (virtualPath && mUnreadablePath == virtualPath)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "SETTINGS: %s was not readable; it is left unchanged",
                  virtualPath);
        return false;
    }

    std::string diskPath;
    if (!virtualPath || !zarn::GetFullPath(virtualPath, diskPath) || diskPath.empty())
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "SETTINGS: cannot save %s: no writable folder",
                  virtualPath ? virtualPath : "(null)");
        return false;
    }
    const std::string folder = GetDirectoryPart(diskPath);
    // The temporary file is written beside the target, so the folder has to exist first.
    if (!folder.empty() && !zarn::DiskDirectoryExists(folder.c_str()))
        CreateDirectoryRecursive(folder);

    zarn::DurableReplacement replacement;
    if (!zarn::ReplaceDiskFileDurably(diskPath.c_str(), text.data(), text.size(), replacement))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "SETTINGS: failed to save %s", virtualPath);
        return false;
    }
    Print();
    return true;
}

void cSettings::Print()
{
    if (!gLogger)
        return;
    std::string text;
    mDocument.Save(text, false);
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "SETTINGS:\n%s\n", text.c_str());
}

const char* cSettings::FindValue(const char* section, const char* key) const
{
    if (!section || !key)
        return nullptr;
    return mDocument.GetValue(section, key, nullptr);
}

bool cSettings::GetBool(const char* section, const char* key, bool defaultValue) const
{
    const char* value = FindValue(section, key);
    if (!value || !*value)
        return defaultValue;
    // The first character decides, so "yes", "true" and "10" are all true. Only 'o' needs the
    // second one: "on" is true, "off" is false, and a lone "o" gives the default.
    switch (value[0])
    {
    case '1':
    case 't':
    case 'T':
    case 'y':
    case 'Y':
        return true;
    case '0':
    case 'f':
    case 'F':
    case 'n':
    case 'N':
        return false;
    case 'o':
    case 'O':
        if (value[1] == 'n' || value[1] == 'N')
            return true;
        if (value[1] == 'f' || value[1] == 'F')
            return false;
        return defaultValue;
    default:
        return defaultValue;
    }
}

int32_t cSettings::GetInt(const char* section, const char* key, int32_t defaultValue) const
{
    const char* value = FindValue(section, key);
    if (!value || !*value || std::strlen(value) >= kMaxNumberLength)
        return defaultValue;
    const char* digits = value;
    int base = 10;
    // Only the 0x prefix changes the base: "0x1F" is read as "1F" in base 16 and gives 31, while
    // "010" stays decimal and gives 10.
    if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
    {
        if (value[2] == '\0')
            return defaultValue;
        digits = value + 2;
        base = 16;
    }
    char* end = nullptr;
    errno = 0;
    // strtoll stops at the 64-bit limits, so even longer text still reaches the clamps below.
    // "0xFFFFFFFF" is 4294967295 here and becomes 2147483647, not -1.
    const long long number = std::strtoll(digits, &end, base);
    // The whole text must be a number: "12abc" gives the default, not 12.
    if (end == digits || *end != '\0')
        return defaultValue;
    // The value is a 32-bit number: out-of-range text saturates as the stored format always has.
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return int32_t(number);
}

void cSettings::SetInt(const char* section, const char* key, int32_t value)
{
    if (!section || !key)
        return;
    char text[16];
    // The longest text, "-2147483648", takes 12 bytes with its terminator. A value read as
    // hexadecimal is written back in decimal.
    std::snprintf(text, sizeof(text), "%ld", long(value));
    mDocument.SetValue(section, key, text, nullptr, true);
}
