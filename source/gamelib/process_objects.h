#pragma once
// Process-wide objects that the game object creates and deletes with itself.

#include <vector>

class cLogger;
struct SceneRenderItem;
namespace zarn
{
class SimplexNoise;
}

// The noise behind the scripts' "perlin", from the game's initialisation on.
extern zarn::SimplexNoise* gSimplexNoise;
// The render items the world and interface passes collect into; every pass empties it at its end.
extern std::vector<SceneRenderItem>* gRenderItems;
// The second logger, for metrics: it writes only in development builds.
extern cLogger* gMetricsLogger;
