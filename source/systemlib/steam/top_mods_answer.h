#pragma once
// The answer of the top-mods query as the scripts read it: {"modnames": [titles in rank order], "modlinks":
// {title: the item's page on the community site}}. Titles come from workshop authors; one that is not UTF-8
// cannot be a JSON string and is left out.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarn
{

// items: (item id, title) in rank order; site: the community site's address without a trailing '/'.
std::string BuildTopModsAnswer(const std::vector<std::pair<uint64_t, std::string>>& items, const std::string& site);

} // namespace zarn
