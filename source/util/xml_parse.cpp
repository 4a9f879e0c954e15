#include "util/xml_parse.h"

#include "util/logger.h"

#include <cstring>

namespace rapidxml
{

void parse_error_handler(const char* what, void* /*where*/)
{
    if (gLogger)
        gLogger->Printf(LogLevel_Error, LogChannel_General, "%s", what ? what : "");
    throw zarninternal::XmlParseAbort();
}

} // namespace rapidxml

namespace zarninternal
{

namespace
{

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Past the terminator that ends a node begun before at, or null when the text ends first (the parser stops
// there with an error, so nothing after it counts).
const char* After(const char* at, const char* terminator)
{
    const char* found = std::strstr(at, terminator);
    return found != nullptr ? found + std::strlen(terminator) : nullptr;
}

// A document type declaration from past its keyword: up to the '>' outside brackets, the brackets counted as
// the parser counts them.
const char* AfterDoctype(const char* at)
{
    while (*at != '>')
    {
        if (*at == '\0')
            return nullptr;
        if (*at++ != '[')
            continue;
        for (int depth = 1; depth > 0; ++at)
        {
            if (*at == '\0')
                return nullptr;
            depth += *at == '[' ? 1 : (*at == ']' ? -1 : 0);
        }
    }
    return at + 1;
}

} // namespace

// The walk follows the parser's reading of each '<': a declaration or processing instruction, a comment,
// CDATA, a document type, another "<!" node, a closing tag or an element. Where it is unsure (text the parser
// would refuse) it counts an element rather than skip one, so it never reports less depth than the parser
// would reach.
bool XmlNestsWithin(const char* text, int limit)
{
    int depth = 0;
    const char* at = text;
    while (at != nullptr && *at != '\0')
    {
        if (*at != '<')
        {
            ++at;
            continue;
        }
        const char* node = at + 1;
        if (*node == '?')
        {
            at = After(node + 1, "?>");
        }
        else if (*node == '!')
        {
            if (node[1] == '-' && node[2] == '-')
                at = After(node + 3, "-->");
            else if (std::strncmp(node + 1, "[CDATA[", 7) == 0)
                at = After(node + 8, "]]>");
            else if (std::strncmp(node + 1, "DOCTYPE", 7) == 0 && IsXmlSpace(node[8]))
                at = AfterDoctype(node + 9);
            else
                at = After(node + 1, ">");
        }
        else if (*node == '/')
        {
            depth = depth > 0 ? depth - 1 : 0;
            at = After(node + 1, ">");
        }
        else
        {
            if (++depth > limit)
                return false;
            // To the tag's end; a quoted value may hold '>' and "/>".
            at = node;
            while (at != nullptr && *at != '>' && *at != '\0')
            {
                if (*at == '"' || *at == '\'')
                {
                    const char* close = std::strchr(at + 1, *at);
                    at = close != nullptr ? close + 1 : nullptr;
                    continue;
                }
                ++at;
            }
            if (at == nullptr || *at == '\0')
                break;
            if (at[-1] == '/')
                --depth;
            ++at;
        }
    }
    return true;
}

void ReportXmlTooDeep(const char* name)
{
    if (gLogger == nullptr)
        return;
    if (name != nullptr && *name != '\0')
        gLogger->Printf(LogLevel_Error, LogChannel_General,
                        "%s is refused: its XML nests elements deeper than %d levels", name, kXmlMaxDepth);
    else
        gLogger->Printf(LogLevel_Error, LogChannel_General,
                        "XML text is refused: it nests elements deeper than %d levels", kXmlMaxDepth);
}

} // namespace zarninternal
