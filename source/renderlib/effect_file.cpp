/*
 * Extracts two shader names from the text of an effect file. ParseEffectFile first settles where
 * the text ends, then takes two words and has IsPlainFileName check each.
 */
#include "renderlib/effect_file.h"

namespace
{

bool IsSeparator(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() > kEffectShaderNameLimit || name.find("..") != std::string::npos)
        return false;
    // As unsigned char, bytes from 0x80 up, as in UTF-8 names, do not turn negative and fail the
    // 0x20 test.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

bool ParseEffectFile(const uint8_t* bytes, size_t size, EffectFileNames& names)
{
    if (bytes == nullptr)
        return false;
    size_t end = size < kEffectFileReadLimit ? size : kEffectFileReadLimit;
    for (size_t i = 0; i < end; ++i)
    {
        if (bytes[i] == 0)
        {
            end = i;
            break;
        }
    }
    size_t at = 0;
    if (end >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        at = 3;
    std::string words[2];
    for (std::string& word : words)
    {
        while (at < end && IsSeparator(bytes[at]))
            ++at;
        const size_t start = at;
        while (at < end && !IsSeparator(bytes[at]))
            ++at;
        word.assign(reinterpret_cast<const char*>(bytes) + start, at - start);
        // Text that runs out yields an empty word, which is refused here too.
        if (!IsPlainFileName(word))
            return false;
    }
    // Assigned only after both words pass, so a false result leaves names unchanged.
    names.mVertexShader = words[0];
    names.mFragmentShader = words[1];
    return true;
}
