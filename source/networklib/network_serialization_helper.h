#pragma once
// Compact forms of game values on the bit streams: values that usually sit at a default cost one bit.

#include <cstdint>

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

namespace NetworkSerializationHelper
{

// One set bit when |value - default| < epsilon, else a clear bit and the value as a half float.
void SerializeHalfFloatOrDefault(zarn::BitStreamWriter& writer, float value, float defaultValue, float epsilon);
// The default for a set bit, else the half float; false when the stream runs short.
bool DeserializeHalfFloatOrDefault(zarn::BitStreamReader& reader, float defaultValue, float& out);
// "<source>, <line>: <field> OnLoad Error" through the network manager's log, for a section that ran short.
void LogLoadError(const char* source, int line, const char* field);

} // namespace NetworkSerializationHelper
