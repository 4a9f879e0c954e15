#pragma once
// The short text a character's animation folder is written from:
//
//     # comment lines start with '#'; blank lines are skipped
//     build wanderer
//     material wanderer.png
//     symbol body 0 1 0  0 40 32 48  0 0 0.5 1
//     anim idle_down wanderer 15 255
//     frame
//     element body 0 body  1 0 0 1  0 0
//
// "build" names the build; "material" adds a material picture (at most 3), relative to the description.
// "symbol <name> <frame number> <duration> <material> <x> <y> <w> <h> <u1> <v1> <u2> <v2>" adds one frame
// to the named symbol: a quad centred at (x, y), w x h units large (y up), showing the part of the material
// from (u1, v1) at the left top to (u2, v2) at the right bottom, in texture coordinates (rows counted from
// the top). "anim <name> <bank> <frame rate> <facing mask>" starts an animation, "frame" a frame of it, and
// "element <symbol> <symbol frame> <layer> <a> <b> <c> <d> <tx> <ty>" draws a symbol frame in it through the
// affine transform x' = a x + c y + tx, y' = b x + d y + ty. Every name a file refers to goes into its name
// table; the symbols are stored sorted by hash and the frame bounds are those of the elements' quads. The
// package holds every y turned over (vertices, frame centres, transforms), as the engine's builds keep y
// pointing down the screen.

#include "assets/anim_files.h"

#include <string>
#include <vector>

namespace zarnassets
{

struct AnimFolder
{
    AnimFileData anim;
    BuildFileData build;
    // The material pictures as the description names them, in build order; the build names each as the
    // ".tex" file of the same stem.
    std::vector<std::string> materialPictures;
};

// False with "line N: reason" for a description that breaks a rule: unknown keywords, missing or extra
// fields, numbers that are not finite, more than 3 materials, a symbol's material out of range, elements
// outside a frame, frames outside an animation, or an element whose symbol frame the build lacks.
bool ParseAnimDescription(const std::string& text, AnimFolder& out, std::string& error);

// The material's file name inside the folder: the picture's stem with ".tex".
std::string MaterialTexName(const std::string& picture);

} // namespace zarnassets
