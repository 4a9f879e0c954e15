#pragma once
// Typed reads of XML attributes (atlas and font descriptions). The first attribute whose name matches
// exactly (a null name: the first attribute); true and the output set when there is one, otherwise false
// with the output untouched. An attribute without a value reads as "".

#include "util/xml_parse.h"

#include <cstdint>
#include <string>

bool XmlGetFloatAttribute(const rapidxml::xml_node<>* node, const char* name, float& out);
// Decimal; out-of-range values saturate.
bool XmlGetIntAttribute(const rapidxml::xml_node<>* node, const char* name, int32_t& out);
// The int reading, truncated to 16 bits.
bool XmlGetShortAttribute(const rapidxml::xml_node<>* node, const char* name, int16_t& out);
// Base from the prefix ("0x" hexadecimal, a leading 0 octal); a 32-bit result, saturating.
bool XmlGetUIntAttribute(const rapidxml::xml_node<>* node, const char* name, uint32_t& out);
bool XmlGetStringAttribute(const rapidxml::xml_node<>* node, const char* name, std::string& out);
