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
} // namespace zarninternal

// Parses the text in place (it must stay alive as long as the document is read). False when the text is
// not well-formed: the error has been logged and the document is left empty.
template <int Flags = 0> bool XmlParse(rapidxml::xml_document<>& document, char* text)
{
    if (!text)
        return false;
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
