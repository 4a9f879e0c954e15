/*
 * Finds global output declarations by scanning text instead of parsing GLSL. Declarations blanks
 * comments and preprocessor lines, FragmentOutputNames cuts the rest into statements at semicolons
 * outside braces, and OutputName takes the last word of a statement that contains the word out.
 * Conditionals are not evaluated, so both branches of an #if are scanned.
 */
#include "gl_outputs.h"

#include <cctype>

namespace zarn::gfx
{
namespace
{

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The source without its comments and preprocessor lines, each replaced by a space.
std::string Declarations(std::string_view glsl)
{
    std::string text;
    text.reserve(glsl.size());
    bool lineStart = true;
    for (size_t i = 0; i < glsl.size();)
    {
        // The newline is left for the next turn, where it sets lineStart again; without that, a #
        // on the following line would be missed.
        if (glsl.compare(i, 2, "//") == 0 || (lineStart && glsl[i] == '#'))
        {
            while (i < glsl.size() && glsl[i] != '\n')
                ++i;
            text += ' ';
            continue;
        }
        if (glsl.compare(i, 2, "/*") == 0)
        {
            const size_t end = glsl.find("*/", i + 2);
            i = end == std::string_view::npos ? glsl.size() : end + 2;
            text += ' ';
            continue;
        }
        const char c = glsl[i++];
        // Blanks do not end the line start, because a directive may be indented.
        if (c == '\n')
            lineStart = true;
        else if (c != ' ' && c != '\t' && c != '\r')
            lineStart = false;
        text += c;
    }
    return text;
}

// The name an `out` declaration at global scope declares; empty when the statement is no such declaration (a
// function's `out` parameter sits inside its parentheses, which the layout qualifier's are not).
std::string OutputName(std::string_view statement)
{
    std::vector<std::string_view> words;
    int parens = 0;
    bool afterLayout = false;
    for (size_t i = 0; i < statement.size();)
    {
        const char c = statement[i];
        if (c == '(')
        {
            // Only layout may open a parenthesis at this level. Others belong to a function, as in
            // void f(out vec4 c), and end the search.
            if (parens == 0 && !afterLayout)
                return {};
            ++parens;
            ++i;
            continue;
        }
        if (c == ')')
        {
            parens = parens > 0 ? parens - 1 : 0;
            afterLayout = false;
            ++i;
            continue;
        }
        // Stopping here keeps an array's size out of the words: out vec4 c[N] must give c, not N.
        if (c == '[')
            break;
        if (!IsNameChar(c))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < statement.size() && IsNameChar(statement[end]))
            ++end;
        if (parens == 0)
        {
            words.push_back(statement.substr(i, end - i));
            afterLayout = words.back() == "layout";
        }
        i = end;
    }
    bool isOutput = false;
    for (std::string_view word : words)
        isOutput |= word == "out";
    // A declaration needs a qualifier, a type and a name: layout(location = 0) out vec4 tint gives
    // layout, out, vec4, tint, and so tint.
    if (!isOutput || words.size() < 3 || words.back() == "out")
        return {};
    return std::string(words.back());
}

} // namespace

std::vector<std::string> FragmentOutputNames(std::string_view glsl)
{
    const std::string text = Declarations(glsl);
    std::vector<std::string> names;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '{')
            ++depth;
        else if (c == '}')
        {
            depth = depth > 0 ? depth - 1 : 0;
            start = i + 1;
        }
        else if (c == ';' && depth == 0)
        {
            std::string name = OutputName(std::string_view(text).substr(start, i - start));
            if (!name.empty())
                names.push_back(std::move(name));
            start = i + 1;
        }
        // Moving start along with the body keeps its text out of the next global statement.
        if (depth > 0)
            start = i + 1;
    }
    return names;
}

} // namespace zarn::gfx
