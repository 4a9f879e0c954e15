/*
 * Maps program paths to disk paths and opens files with them. OS_ToNativePath makes the choice: a
 * prefixed path goes under the documents folder, any other through zarn::GetFullPath. An empty
 * string means failure throughout, and OS_OpenFile turns it into null.
 */
#include "systemlib/os_path.h"

#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/wide_string.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char kAppPrefix[] = "APP:";
// Leaves out the terminating zero, so the comparison covers just the four visible characters.
constexpr size_t kAppPrefixLength = sizeof(kAppPrefix) - 1;
constexpr size_t kMaxModeLength = 15;
} // namespace

std::string OS_GetDocumentsFolder()
{
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents != nullptr && documents[0] != '\0')
        return documents;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/Documents";
    return std::string();
}

std::string OS_ToNativePath(const char* path)
{
    if (path == nullptr)
        return std::string();
    if (std::strncmp(path, kAppPrefix, kAppPrefixLength) == 0)
    {
        const std::string documents = OS_GetDocumentsFolder();
        // Without this check the result would start with "/" and point at the root of the disk.
        if (documents.empty())
            return std::string();
        // With HOME=/home/user and no XDG_DOCUMENTS_DIR, "APP:a.txt" becomes
        // "/home/user/Documents/a.txt".
        return documents + "/" + (path + kAppPrefixLength);
    }
    std::string full;
    if (!zarn::GetFullPath(path, full))
        return std::string();
    return full;
}

std::u16string OS_ToWidePath(const char* path)
{
    return zarn::Utf8ToWide(OS_ToNativePath(path));
}

FILE* OS_OpenFile(const char* path, const char* mode)
{
    if (mode == nullptr || std::strlen(mode) > kMaxModeLength)
        return nullptr;
    const std::string native = OS_ToNativePath(path);
    if (native.empty())
        return nullptr;
    return std::fopen(native.c_str(), mode);
}
