#pragma once
// The two animation optimisation switches, set from the graphics option "anim_optimization_level": with
// collation every build's vertices sit in one shared buffer; with re-atlasing their textures are packed onto
// shared pages as well and the vertices sample those. Both are on when the program starts, so a level that
// changes nothing (a negative one) leaves level 2. Main thread only.

#include <cstdint>
#include <string>

inline bool sCollateAnims = true;
inline bool sReatlasAnims = true;

// 0 switches both off, 1 collation only, 2 and above both; a negative level changes nothing.
inline void SetAnimOptimizationLevel(int32_t level)
{
    if (level < 0)
        return;
    sCollateAnims = level >= 1;
    sReatlasAnims = level >= 2;
}

// The effect file of the level for an effect "shaders/<name>.qsh": "_collate_tex" with re-atlasing, else
// "_collate_anim" with collation, else nothing, after the name.
inline std::string AnimVariantEffectPath(const char* path)
{
    const char* suffix = sReatlasAnims ? "_collate_tex" : sCollateAnims ? "_collate_anim" : "";
    std::string base = path != nullptr ? path : "";
    if (base.find("shaders/") != std::string::npos)
        base.erase(0, 8);
    if (base.find(".qsh") != std::string::npos)
        base.erase(base.size() - 4);
    return "shaders/" + base + suffix + ".qsh";
}
