/*
 * Reads attributes of a rapidxml node as float, integer or string. The getters share one path:
 * FindValue fetches the text, a null result returns false with the output untouched, and otherwise
 * the text is converted and stored. A true result means that the attribute exists, not that its
 * text was a valid number.
 */
#include "util/xml_attributes.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{

const char* FindValue(const rapidxml::xml_node<>* node, const char* name)
{
    if (!node)
        return nullptr;
    // With a null name rapidxml returns the node's first attribute.
    const rapidxml::xml_attribute<>* attribute = node->first_attribute(name);
    if (!attribute)
        return nullptr;
    const char* value = attribute->value();
    // Null is kept for a missing attribute, so an empty one still counts as found.
    return value ? value : "";
}

// atoi with the saturation of a 32-bit long.
int32_t ReadInt(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

// strtoul for a 32-bit unsigned long: a magnitude beyond 32 bits saturates, a negative sign negates.
uint32_t ReadUInt(const char* text)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    // strtoull accepts a sign of its own, so without this check --3 would be read as a number
    // instead of 0.
    if (*p == '+' || *p == '-')
        return 0;
    // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
    // look like a new one.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, nullptr, 0);
    // Saturation comes before the sign is applied, so -99999999999 gives UINT32_MAX too.
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return UINT32_MAX;
    const uint32_t value = uint32_t(magnitude);
    return negative ? uint32_t(0u - value) : value;
}

} // namespace

bool XmlGetFloatAttribute(const rapidxml::xml_node<>* node, const char* name, float& out)
{
    const char* value = FindValue(node, name);
    if (!value)
        return false;
    out = float(std::atof(value));
    return true;
}

bool XmlGetIntAttribute(const rapidxml::xml_node<>* node, const char* name, int32_t& out)
{
    const char* value = FindValue(node, name);
    if (!value)
        return false;
    out = ReadInt(value);
    return true;
}

bool XmlGetShortAttribute(const rapidxml::xml_node<>* node, const char* name, int16_t& out)
{
    const char* value = FindValue(node, name);
    if (!value)
        return false;
    out = int16_t(ReadInt(value));
    return true;
}

bool XmlGetUIntAttribute(const rapidxml::xml_node<>* node, const char* name, uint32_t& out)
{
    const char* value = FindValue(node, name);
    if (!value)
        return false;
    out = ReadUInt(value);
    return true;
}

bool XmlGetStringAttribute(const rapidxml::xml_node<>* node, const char* name, std::string& out)
{
    const char* value = FindValue(node, name);
    if (!value)
        return false;
    out = value;
    return true;
}
