#pragma once
// A zip archive of stored (uncompressed) entries: the package form of animation folders, and of the packages
// the tests mount.

#include <string>
#include <utility>
#include <vector>

namespace zarnassets
{

// Entries in the order given, as (name inside the archive, bytes).
std::string WriteStoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace zarnassets
