#pragma once
// The one way into rapidxml. Parse errors go to rapidxml::parse_error_handler, which logs them and must not
// return into the parser; it unwinds to XmlParse, which reports the failure as false. Include this header
// rather than rapidxml.hpp, so every file sees the parser configured the same way, and parse through
// XmlParse, never document.parse directly.

#define RAPIDXML_NO_EXCEPTIONS
#include <rapidxml.hpp>

namespace zarninternal
{
// Thrown by the error handler only, caught by XmlParse only.
struct XmlParseAbort
{
};

// The parser descends one level of recursion per nested element; a document nested past this is refused
// before it reaches the parser, so that a hostile file cannot run the stack out. The formats read here
// nest a few levels.
constexpr int kXmlMaxDepth = 64;

// Whether no element of the text lies more than the limit deep, counted as the parser reads the text
// (comments, CDATA, declarations and quoted attribute values hold no elements).
bool XmlNestsWithin(const char* text, int limit);

// Logs that the text is refused for its nesting, naming it when a name is given.
void ReportXmlTooDeep(const char* name);
} // namespace zarninternal

// Parses the text in place (it must stay alive as long as the document is read). False when the text is
// not well-formed or nests elements deeper than kXmlMaxDepth: the error has been logged (with the name,
// when one is given, for the nesting) and the document is left empty.
template <int Flags = 0> bool XmlParse(rapidxml::xml_document<>& document, char* text, const char* name = nullptr)
{
    if (!text)
        return false;
    if (!zarninternal::XmlNestsWithin(text, zarninternal::kXmlMaxDepth))
    {
        zarninternal::ReportXmlTooDeep(name);
        document.clear();
        return false;
    }
    try
    {
        document.template parse<Flags>(text);
        return true;
    }
    catch (const zarninternal::XmlParseAbort&)
    {
        document.clear();
        return false;
    }
}
