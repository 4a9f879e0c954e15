#pragma once
// Helpers of the file-system tests: what is left of a stream as text, a file read through the mounts, and
// the entries a search is expected to list.

#include "zarn_sys/file_source.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/stream.h"

#include <string>

namespace filetest
{

inline std::string ReadRest(zarn::Stream& stream)
{
    std::string out(static_cast<size_t>(stream.GetLength() - stream.GetPosition()), '\0');
    if (!out.empty())
        stream.Read(out.data(), out.size());
    return out;
}

// "<none>" when nothing is mounted at the path.
inline std::string ReadVirtual(const char* path)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(path);
    return stream ? ReadRest(*stream) : std::string("<none>");
}

inline zarn::FileSearchEntry F(const char* name)
{
    return {name, zarn::FileSearchKind_File};
}

inline zarn::FileSearchEntry D(const char* name)
{
    return {name, zarn::FileSearchKind_Directory};
}

} // namespace filetest
