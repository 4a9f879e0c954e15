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

// The value in 32 bits.
void SerializeUInt32(zarn::BitStreamWriter& writer, uint32_t value);
bool DeserializeUInt32(zarn::BitStreamReader& reader, uint32_t& out);
// One set bit when the value is the default, else a clear bit and the value in 32 bits.
void SerializeUInt32OrDefault(zarn::BitStreamWriter& writer, uint32_t value, uint32_t defaultValue);
bool DeserializeUInt32OrDefault(zarn::BitStreamReader& reader, uint32_t& out, uint32_t defaultValue);
// One set bit when |value - default| < epsilon, else a clear bit and the value quantised to bits over
// [min, max].
void SerializeQuantizedFloatOrDefault(zarn::BitStreamWriter& writer, float value, int32_t bits, float min, float max,
                                      float defaultValue, float epsilon);
bool DeserializeQuantizedFloatOrDefault(zarn::BitStreamReader& reader, int32_t bits, float min, float max,
                                        float defaultValue, float& out);
// An animation's scale: one set bit within 1e-5 (squared distance) of (1/150, 1/150), else a clear bit and
// two half floats x, y.
void SerializeAnimScale(zarn::BitStreamWriter& writer, const float scale[2]);
bool DeserializeAnimScale(zarn::BitStreamReader& reader, float out[2]);
// One set bit when |value - default| < epsilon, else a clear bit and the value as a half float.
void SerializeHalfFloatOrDefault(zarn::BitStreamWriter& writer, float value, float defaultValue, float epsilon);
// The default for a set bit, else the half float; false when the stream runs short.
bool DeserializeHalfFloatOrDefault(zarn::BitStreamReader& reader, float defaultValue, float& out);
// "<source>, <line>: <field> OnLoad Error" through the network manager's log, for a section that ran short.
void LogLoadError(const char* source, int line, const char* field);

} // namespace NetworkSerializationHelper
