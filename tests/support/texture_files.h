#pragma once
// The texture file writers the tests, benchmarks and fuzz seeds use are the asset tools' own.

#include "assets/texture_containers.h"

namespace zarntest
{
using namespace zarnassets;
} // namespace zarntest
