#pragma once
// The effect file (".qsh"): text naming the compiled vertex shader and the compiled fragment shader, as two
// words separated by blanks, tabs or line breaks; the rest is ignored. Only the first 256 bytes are read. The
// bytes come from data files, so a name must be a plain file name.

#include <cstddef>
#include <cstdint>
#include <string>

struct EffectFileNames
{
    std::string mVertexShader;
    std::string mFragmentShader;
};

constexpr size_t kEffectFileReadLimit = 256;
constexpr size_t kEffectShaderNameLimit = 255;

// The two names of the text. Leading blanks, line breaks and a UTF-8 byte-order mark are skipped; a zero byte
// ends the text. False when there are fewer than two names, or a name is longer than 255 bytes or is no plain
// file name (it holds '/', '\', ':', "..", or a control character).
bool ParseEffectFile(const uint8_t* bytes, size_t size, EffectFileNames& names);
