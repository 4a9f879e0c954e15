/*
 * Answers file requests for one disk folder that appears under a path prefix. Each path operation
 * first passes its path through Inside, which strips the prefix or returns null. Null ends the
 * request as false, a null stream or no search results; otherwise the remainder goes to mFolder,
 * which does the disk work.
 */
#include "zarn_sys/subfolder_file_source.h"


namespace zarn
{

namespace
{

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

// A null prefix is stored as empty, and Inside then matches no path at all.
SubfolderFileSource::SubfolderFileSource(const char* pathPrefix, const char* directory)
    : mPathPrefix(pathPrefix != nullptr ? pathPrefix : ""), mFolder(directory, false)
{
}

// The result points into the caller's string and is valid only as long as that is. With the prefix
// "../mods/", "..\mods\a.lua" gives "a.lua", "../mods" gives an empty string and "../modsx" gives
// null.
const char* SubfolderFileSource::Inside(const char* path) const
{
    if (path == nullptr || mPathPrefix.empty())
        return nullptr;
    const size_t length = mPathPrefix.size();
    for (size_t i = 0; i < length; ++i)
    {
        const char expected = mPathPrefix[i];
        const char c = path[i];
        // The folder itself, named without its final separator ("../mods").
        if (c == '\0' && i + 1 == length && IsSeparator(expected))
            return path + i;
        // Letters must match exactly, case included. A path that ends early fails here on its
        // terminator, so the loop never reads beyond it.
        if (IsSeparator(expected) ? !IsSeparator(c) : c != expected)
            return nullptr;
    }
    return path + length;
}

bool SubfolderFileSource::FileExists(const char* path)
{
    const char* rest = Inside(path);
    return rest != nullptr && mFolder.FileExists(rest);
}

bool SubfolderFileSource::DirectoryExists(const char* path)
{
    const char* rest = Inside(path);
    return rest != nullptr && mFolder.DirectoryExists(rest);
}

StreamPtr SubfolderFileSource::OpenReadStream(const char* path, bool text)
{
    const char* rest = Inside(path);
    return rest != nullptr ? mFolder.OpenReadStream(rest, text) : nullptr;
}

StreamPtr SubfolderFileSource::OpenWriteStream(const char* path, bool text)
{
    const char* rest = Inside(path);
    return rest != nullptr ? mFolder.OpenWriteStream(rest, text) : nullptr;
}

StreamPtr SubfolderFileSource::OpenAppendStream(const char* path, bool text)
{
    const char* rest = Inside(path);
    return rest != nullptr ? mFolder.OpenAppendStream(rest, text) : nullptr;
}

bool SubfolderFileSource::GetFullPath(const char* path, std::string& out)
{
    const char* rest = Inside(path);
    return rest != nullptr && mFolder.GetFullPath(rest, out);
}

void SubfolderFileSource::FindFilesMatching(const char* directory, const char* pattern, uint32_t flags,
                                            bool recursive, FileSearchSet& result)
{
    // Results from other sources may already be in the set, so a foreign directory leaves it
    // untouched.
    if (const char* rest = Inside(directory))
        mFolder.FindFilesMatching(rest, pattern, flags, recursive, result);
}

bool SubfolderFileSource::RemoveFile(const char* path)
{
    const char* rest = Inside(path);
    return rest != nullptr && mFolder.RemoveFile(rest);
}

bool SubfolderFileSource::CreateDir(const char* path)
{
    const char* rest = Inside(path);
    return rest != nullptr && mFolder.CreateDir(rest);
}

bool SubfolderFileSource::RemoveDir(const char* path, bool removeSelf)
{
    // The folder itself is never removed through its prefix.
    const char* rest = Inside(path);
    // An empty rest means the folder itself, so "../mods" is passed on only when removeSelf is
    // false.
    return rest != nullptr && (*rest != '\0' || !removeSelf) && mFolder.RemoveDir(rest, removeSelf);
}

} // namespace zarn
