#pragma once
// The two animation optimisation switches, set from the graphics option "anim_optimization_level": with
// collation every build's vertices sit in one shared buffer; with re-atlasing their textures are packed onto
// shared pages as well and the vertices sample those. Main thread only.

#include <cstdint>

inline bool sCollateAnims = false;
inline bool sReatlasAnims = false;

// 0 switches both off, 1 collation only, 2 and above both; a negative level changes nothing.
inline void SetAnimOptimizationLevel(int32_t level)
{
    if (level < 0)
        return;
    sCollateAnims = level >= 1;
    sReatlasAnims = level >= 2;
}
