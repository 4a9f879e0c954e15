/*
 * Scans a shader's top-level declarations by character and token rather than with a full GLSL
 * parser. ScanGlsl first blanks the comments, then walks the text tracking brace depth, and hands
 * statements that end in a semicolon outside braces to Lex and ParseUniform. ParseUniform adds to
 * the uniform and buffer tables and to a list of source ranges, which ScanGlsl overwrites with
 * spaces at the end. Blanking keeps the length of the text, so token offsets, line numbers and
 * erase ranges all refer to the same positions. The first refused declaration stops the scan with
 * its message.
 */
#include "glsl_scan.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace zarn::shaderc
{

namespace
{

// The layer computes these per draw; they are not part of a shader's uniform table.
const std::set<std::string> sPredefined = {"u_viewRect", "u_viewTexel", "u_view",          "u_invView",
                                           "u_proj",     "u_invProj",   "u_viewProj",      "u_invViewProj",
                                           "u_model",    "u_modelView", "u_modelViewProj", "u_alphaRef4"};

// ParseUniform gives all of these the one code kSampler, so the table does not tell a sampler2D
// from a samplerCube.
const std::set<std::string> sSamplerTypes = {
    "sampler1D",         "sampler2D",        "sampler3D",       "samplerCube",
    "sampler2DArray",    "samplerCubeArray", "sampler2DShadow", "sampler2DArrayShadow",
    "samplerCubeShadow", "sampler2DRect",    "isampler2D",      "usampler2D",
    "isampler3D",        "usampler3D",       "isampler2DArray", "usampler2DArray",
    "isamplerCube",      "usamplerCube"};

// Kept apart from the samplers because these need a binding and are recorded in
// ScanResult::buffers, not in uniforms.
const std::set<std::string> sBufferTypes = {"samplerBuffer", "isamplerBuffer", "usamplerBuffer"};

constexpr uint8_t kSampler = 0;
constexpr uint8_t kVec4 = 2;
constexpr uint8_t kMat3 = 3;
constexpr uint8_t kMat4 = 4;

// Offsets count from the start of the whole source, not of the lexed slice, and end is one past
// the last character; LineOf and the erase ranges depend on both.
struct cToken
{
    std::string text;
    size_t begin;
    size_t end;
};

std::string BlankComments(const std::string& text)
{
    std::string out = text;
    size_t i = 0;
    while (i < out.size())
    {
        if (out.compare(i, 2, "//") == 0)
        {
            while (i < out.size() && out[i] != '\n')
            {
                out[i++] = ' ';
            }
        }
        else if (out.compare(i, 2, "/*") == 0)
        {
            while (i < out.size() && out.compare(i, 2, "*/") != 0)
            {
                // Newlines inside a block comment must survive, or LineOf would report too low a
                // line for whatever follows.
                if (out[i] != '\n')
                {
                    out[i] = ' ';
                }
                ++i;
            }
            // A block comment left open has already run to the end of the text, so the bound on i
            // matters here too.
            for (int k = 0; k < 2 && i < out.size(); ++k)
            {
                out[i++] = ' ';
            }
        }
        else
        {
            ++i;
        }
    }
    return out;
}

// A run of letters, digits and underscores is one token, any other non-space character a token by
// itself: `u_lights[16]` gives u_lights, [, 16 and ].
std::vector<cToken> Lex(const std::string& code, size_t begin, size_t end)
{
    std::vector<cToken> tokens;
    size_t i = begin;
    while (i < end)
    {
        // The cctype functions are undefined for negative values, which a plain char may hold for
        // non-ASCII bytes.
        const unsigned char c = static_cast<unsigned char>(code[i]);
        if (std::isspace(c))
        {
            ++i;
            continue;
        }
        const size_t start = i;
        if (std::isalnum(c) || c == '_')
        {
            while (i < end && (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '_'))
            {
                ++i;
            }
        }
        else
        {
            ++i;
        }
        tokens.push_back({code.substr(start, i - start), start, i});
    }
    return tokens;
}

int LineOf(const std::string& code, size_t offset)
{
    int line = 1;
    for (size_t i = 0; i < offset && i < code.size(); ++i)
    {
        line += code[i] == '\n' ? 1 : 0;
    }
    return line;
}

bool ParseCount(const std::string& text, uint16_t& out)
{
    // Five digits keep value below 100000, so the sum cannot overflow; 65536 to 99999 fall to the
    // range check below. out is written only on success.
    if (text.empty() || text.size() > 5)
    {
        return false;
    }
    uint32_t value = 0;
    for (char c : text)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
        {
            return false;
        }
        value = value * 10 + uint32_t(c - '0');
    }
    if (value == 0 || value > UINT16_MAX)
    {
        return false;
    }
    out = uint16_t(value);
    return true;
}

// One top-level declaration; erase collects source ranges to drop from the output.
bool ParseUniform(const std::string& code, const std::vector<cToken>& tokens, ScanResult& out,
                  std::vector<std::pair<size_t, size_t>>& erase, std::string& error)
{
    // Messages name the line of the declaration's first token, even when the refused part is
    // further down. tokens must not be empty.
    const int line = LineOf(code, tokens.front().begin);
    auto fail = [&](const std::string& message)
    {
        error = "line " + std::to_string(line) + ": " + message;
        return false;
    };
    size_t i = 0;
    // -1 means no binding was given, since 0 is a valid stage.
    int binding = -1;
    bool isUniform = false;
    std::vector<std::pair<size_t, size_t>> layoutSpans;
    // Qualifiers may come in any order; the first other token ends the loop. In `in vec3
    // a_position` that is `in`, so isUniform stays false and the declaration is passed over.
    while (i < tokens.size())
    {
        const std::string& t = tokens[i].text;
        if (t == "layout")
        {
            const size_t spanBegin = tokens[i].begin;
            if (i + 1 >= tokens.size() || tokens[i + 1].text != "(")
            {
                return fail("layout without '('");
            }
            i += 2;
            while (i < tokens.size() && tokens[i].text != ")")
            {
                if (tokens[i].text == "binding")
                {
                    uint16_t value = 0;
                    // ParseCount refuses 0, so that is matched separately and value keeps its
                    // initial 0.
                    if (i + 2 >= tokens.size() || tokens[i + 1].text != "=" || tokens[i + 2].text.empty() ||
                        !(tokens[i + 2].text == "0" || ParseCount(tokens[i + 2].text, value)))
                    {
                        return fail("binding needs a number");
                    }
                    binding = value;
                    i += 3;
                    continue;
                }
                ++i;
            }
            if (i >= tokens.size())
            {
                return fail("layout without ')'");
            }
            layoutSpans.emplace_back(spanBegin, tokens[i].end);
            ++i;
            continue;
        }
        if (t == "uniform")
        {
            isUniform = true;
            ++i;
            continue;
        }
        if (t == "lowp" || t == "mediump" || t == "highp")
        {
            ++i;
            continue;
        }
        break;
    }
    if (!isUniform)
    {
        return true;
    }
    if (i >= tokens.size())
    {
        return fail("uniform without a type");
    }
    const std::string type = tokens[i++].text;
    uint8_t uniformType = 0;
    bool buffer = false;
    if (type == "vec4")
    {
        uniformType = kVec4;
    }
    else if (type == "mat3")
    {
        uniformType = kMat3;
    }
    else if (type == "mat4")
    {
        uniformType = kMat4;
    }
    else if (sSamplerTypes.count(type) != 0)
    {
        uniformType = kSampler;
    }
    else if (sBufferTypes.count(type) != 0)
    {
        buffer = true;
    }
    else
    {
        return fail("uniform type '" + type + "' is not one of vec4, mat3, mat4 or a sampler");
    }
    if (buffer && (binding < 0 || binding >= 16))
    {
        return fail("a " + type + " needs layout(binding = 0..15), its stage for setBuffer");
    }
    // A layout without a binding, such as a location, passes and stays in the source.
    if (!buffer && binding >= 0)
    {
        return fail("binding qualifiers are for compute-read buffers only; samplers take their stage at draw time");
    }
    // `layout(binding = 3) uniform samplerBuffer b_items` is recorded with stage 3, and the 19
    // characters of its layout are blanked later.
    if (buffer)
    {
        erase.insert(erase.end(), layoutSpans.begin(), layoutSpans.end());
    }
    // One type serves every name in the list: `uniform vec4 u_a, u_b[4]` adds two entries, with
    // counts 1 and 4.
    while (i < tokens.size())
    {
        const std::string& name = tokens[i].text;
        if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') || name.size() > 255)
        {
            return fail("bad uniform name '" + name + "'");
        }
        ++i;
        uint16_t count = 1;
        if (i < tokens.size() && tokens[i].text == "[")
        {
            if (i + 2 >= tokens.size() || !ParseCount(tokens[i + 1].text, count) || tokens[i + 2].text != "]")
            {
                return fail("array size of '" + name + "' must be a number from 1 to 65535");
            }
            i += 3;
        }
        if (buffer)
        {
            if (count != 1)
            {
                return fail("arrays of buffers are not supported");
            }
            // The check for 0 to 15 above makes this narrowing lossless.
            out.buffers.push_back({name, uint8_t(binding)});
        }
        else if (sPredefined.count(name) == 0)
        {
            // Directives are not evaluated, so a name declared in both arms of an #if counts as
            // declared twice.
            for (const gfx::ShaderUniform& existing : out.uniforms)
            {
                if (existing.name == name)
                {
                    return fail("uniform '" + name + "' declared twice");
                }
            }
            out.uniforms.push_back({name, uniformType, count});
        }
        if (i < tokens.size())
        {
            // Initialisers are refused here as well, since '=' is not a comma.
            if (tokens[i].text != ",")
            {
                return fail("unexpected '" + tokens[i].text + "' after '" + name + "'");
            }
            ++i;
        }
    }
    return true;
}

} // namespace

bool ScanGlsl(const std::string& text, ScanResult& out, std::string& error)
{
    // On failure the source stays empty, while the tables may hold declarations read before the
    // error.
    out = ScanResult{};
    const std::string code = BlankComments(text);
    std::vector<std::pair<size_t, size_t>> erase;
    int depth = 0;
    size_t statement = 0;
    bool lineStart = true;
    for (size_t i = 0; i < code.size(); ++i)
    {
        const char c = code[i];
        // Only blanks may precede the '#', and blanked comments count as blanks. The look at
        // code[i - 1] never reaches before the text, because it follows a match on a newline and
        // the first character tested is '#'.
        if (lineStart && c == '#')
        {
            // Preprocessor line, with its continuations.
            while (i < code.size() && !(code[i] == '\n' && code[i - 1] != '\\'))
            {
                ++i;
            }
            // Without this, the statement after `#version 330` would begin with '#', and
            // ParseUniform would pass over its uniform.
            statement = i + 1;
            lineStart = true;
            continue;
        }
        if (c == '\n')
        {
            lineStart = true;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
        {
            lineStart = false;
        }
        if (c == '{')
        {
            if (depth == 0)
            {
                // In `uniform Camera {` the text before the brace holds the keyword; struct and
                // function headers do not and go through.
                for (const cToken& token : Lex(code, statement, i))
                {
                    if (token.text == "uniform")
                    {
                        error = "line " + std::to_string(LineOf(code, i)) + ": uniform blocks are not supported";
                        return false;
                    }
                }
            }
            ++depth;
        }
        else if (c == '}')
        {
            if (--depth < 0)
            {
                error = "line " + std::to_string(LineOf(code, i)) + ": unbalanced '}'";
                return false;
            }
            if (depth == 0)
            {
                statement = i + 1;
            }
        }
        else if (c == ';' && depth == 0)
        {
            const std::vector<cToken> tokens = Lex(code, statement, i);
            // The semicolon that closes a struct has no tokens before it, as statement moved past
            // the '}'.
            if (!tokens.empty() && !ParseUniform(code, tokens, out, erase, error))
            {
                return false;
            }
            statement = i + 1;
        }
    }
    if (depth != 0)
    {
        error = "unbalanced '{'";
        return false;
    }
    out.source = code;
    // Each range gets as many spaces as it had characters, so replacing one does not shift the
    // others.
    for (auto it = erase.rbegin(); it != erase.rend(); ++it)
    {
        out.source.replace(it->first, it->second - it->first, std::string(it->second - it->first, ' '));
    }
    return true;
}

} // namespace zarn::shaderc
