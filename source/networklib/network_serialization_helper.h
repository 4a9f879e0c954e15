#pragma once
// Compact forms of game values on the bit streams: values that usually sit at a default cost one bit, a
// position near the ground drops its height, a heading travels as whole degrees, and a string known to a
// registry as its index. Every writer takes the writer first; every reader takes the reader first and
// returns false as soon as the bits run out, possibly after setting some of its outputs.

#include "mathlib/vector.h"

#include <cstdint>
#include <string>

class NetLogger;
class NetworkStringRegistry;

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

// Half x; a set bit when |y| < 0.01 (read back as exactly 0), else a clear bit and half y; half z.
void SerializePosition(zarn::BitStreamWriter& writer, const zarn::Vector3& position);
bool DeserializePosition(zarn::BitStreamReader& reader, zarn::Vector3& out);
// A clear bit for exactly 0; else a set bit and the heading in whole degrees within [-180, 180], plus 180, in
// 9 bits. Infinities and NaN travel as 0 after the set bit.
void SerializeRotation(zarn::BitStreamWriter& writer, float degrees);
bool DeserializeRotation(zarn::BitStreamReader& reader, float& out);
// A set bit within 1e-5 (squared distance) of (1, 1, 1), else a clear bit and each component in 8 bits over
// [0, 4].
void SerializeScale(zarn::BitStreamWriter& writer, const zarn::Vector3& scale);
bool DeserializeScale(zarn::BitStreamReader& reader, zarn::Vector3& out);
// The components as half floats, x first.
void SerializeHalfVector2(zarn::BitStreamWriter& writer, const zarn::Vector2& value);
bool DeserializeHalfVector2(zarn::BitStreamReader& reader, zarn::Vector2& out);
void SerializeHalfVector3(zarn::BitStreamWriter& writer, const zarn::Vector3& value);
bool DeserializeHalfVector3(zarn::BitStreamReader& reader, zarn::Vector3& out);
// Each component quantised to its own bit count over its own range, x first.
void SerializeQuantizedVector2(zarn::BitStreamWriter& writer, const zarn::Vector2& value, const int32_t bits[2],
                               const float min[2], const float max[2]);
bool DeserializeQuantizedVector2(zarn::BitStreamReader& reader, zarn::Vector2& out, const int32_t bits[2],
                                 const float min[2], const float max[2]);
void SerializeQuantizedVector3(zarn::BitStreamWriter& writer, const zarn::Vector3& value, const int32_t bits[3],
                               const float min[3], const float max[3]);
bool DeserializeQuantizedVector3(zarn::BitStreamReader& reader, zarn::Vector3& out, const int32_t bits[3],
                                 const float min[3], const float max[3]);

// A string: a set bit and its index when the registry numbers it; otherwise a clear bit and a 2-bit kind: 0
// empty, 1 an "auto__<a>__<b>" name as two varints, 2 the text (a varint length and its bytes). A text longer
// than maxLength characters is logged and sent cut to maxLength. A null registry is the network manager's
// General registry.
void SerializeString(zarn::BitStreamWriter& writer, const char* text, const NetworkStringRegistry* registry,
                     uint32_t maxLength);
void SerializeStdString(zarn::BitStreamWriter& writer, const std::string& text, const NetworkStringRegistry* registry,
                        uint32_t maxLength);
// Reads what SerializeString wrote with the same registry; false when the bits run out, an index names no
// string of the registry, or a text is longer than maxTextLength (a registry's string may be longer). With log
// set, each string read is logged.
bool DeserializeString(zarn::BitStreamReader& reader, std::string& out, const NetworkStringRegistry* registry,
                       bool log, uint32_t maxTextLength = 4096);

// "<source>, <line>: <field> OnLoad Error" through the network manager's log, for a section that ran short.
void LogLoadError(const char* source, int line, const char* field);
// The same through the given log; nothing without one.
void LogLoadError(NetLogger* logger, const char* source, int line, const char* field);

} // namespace NetworkSerializationHelper
