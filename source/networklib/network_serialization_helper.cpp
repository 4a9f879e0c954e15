/*
 * Packs values into few bits for the network and unpacks them, each reader taking the same fields
 * in the same order as its writer. Most fields go through WriteOrDefault and ReadOrDefault, which
 * spend a single bit on a value at or near its default; strings try a registry index first and
 * then one of three kinds of plain form. Widths, ranges, defaults and the registry do not travel,
 * so both sides must pass the same ones. A reader returns false once the bits run out, and its
 * output may by then be partly changed.
 */
#include "networklib/network_serialization_helper.h"

#include "networklib/format_to_buffer.h"
#include "networklib/network_manager.h"
#include "networklib/network_registry_index.h"
#include "networklib/network_string_registry.h"
#include "util/logger.h"
#include "zarn_net/entity/entity_manager_types.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace NetworkSerializationHelper
{

namespace
{

constexpr float kAnimScaleDefault = 1.0f / 150.0f;
// Squared distance from the default below which a scale travels as its default.
constexpr float kAnimScaleCloseness = 0.00001f;
// Heights closer to zero than this arrive as exactly 0.
constexpr float kPositionHeightThreshold = 0.01f;
// Eight bits over 0 to 4 put neighbouring scales about 0.016 apart.
constexpr int32_t kScaleBits = 8;
constexpr float kScaleMax = 4.0f;
// Nine bits hold 0 to 511, enough for the 361 whole degrees from -180 to 180.
constexpr int32_t kHeadingBits = 9;
constexpr int32_t kStringKindBits = 2;
constexpr char kAutoNamePrefix[] = "auto__";

// These values are what travels, so renumbering them would break the exchange with peers that use
// the old ones. Two bits leave the code 3 without a meaning.
enum StringKind : uint32_t
{
    StringKind_Empty = 0,
    StringKind_AutoName = 1,
    StringKind_Text = 2,
};

// The bit writer's string form (a varint length, then the bytes) for a text whose length is known.
void WriteText(zarn::BitStreamWriter& writer, const char* text, size_t length)
{
    writer.WriteVarUInt(length);
    writer.WriteBytes(text, length);
}

// The bit reader's string form, the length checked against the bits left before anything is copied.
bool ReadText(zarn::BitStreamReader& reader, std::string& out, uint32_t maxLength)
{
    uint64_t length = 0;
    // The length is capped before it is multiplied, so the bit count cannot overflow, and a huge
    // claimed length is refused before the resize allocates anything.
    if (!reader.ReadVarUInt(length) || length > zarn::BitStreamReader::kMaxStringLength || length > maxLength ||
        int64_t(length) * 8 > reader.GetBitsAvailable())
        return false;
    out.resize(size_t(length));
    return reader.ReadBytes(out.data(), size_t(length));
}

// The result is still null when no network manager exists. A writer then sends the text itself,
// and a reader has to refuse a string sent as an index.
const NetworkStringRegistry* RegistryOrGeneral(const NetworkStringRegistry* registry)
{
    if (registry != nullptr || gNetworkManager == nullptr)
        return registry;
    return &gNetworkManager->GetStringRegistry(StringRegistryType::General);
}

// A field sent as a bit that is set for its default value, followed by the value only when it is not.
template <typename WriteValue>
void WriteOrDefault(zarn::BitStreamWriter& writer, bool isDefault, WriteValue writeValue)
{
    writer.WriteBool(isDefault);
    if (!isDefault)
        writeValue();
}

// Only the bit tells which case was sent, so setDefault must produce the very default the writer
// compared against.
template <typename SetDefault, typename ReadValue>
bool ReadOrDefault(zarn::BitStreamReader& reader, SetDefault setDefault, ReadValue readValue)
{
    bool isDefault = false;
    if (!reader.ReadBool(isDefault))
        return false;
    if (!isDefault)
        return readValue();
    setDefault();
    return true;
}

} // namespace

void SerializeUInt32(zarn::BitStreamWriter& writer, uint32_t value)
{
    writer.WriteUInt32(value, 32);
}

bool DeserializeUInt32(zarn::BitStreamReader& reader, uint32_t& out)
{
    return reader.ReadUInt32(out, 32);
}

// Costs 1 bit for the default and 33 for anything else.
void SerializeUInt32OrDefault(zarn::BitStreamWriter& writer, uint32_t value, uint32_t defaultValue)
{
    WriteOrDefault(writer, value == defaultValue, [&] { writer.WriteUInt32(value, 32); });
}

bool DeserializeUInt32OrDefault(zarn::BitStreamReader& reader, uint32_t& out, uint32_t defaultValue)
{
    return ReadOrDefault(reader, [&] { out = defaultValue; }, [&] { return reader.ReadUInt32(out, 32); });
}

void SerializeQuantizedFloatOrDefault(zarn::BitStreamWriter& writer, float value, int32_t bits, float min, float max,
                                      float defaultValue, float epsilon)
{
    WriteOrDefault(writer, std::fabs(value - defaultValue) < epsilon,
                   [&] { writer.WriteQuantizedFloat(value, bits, min, max); });
}

bool DeserializeQuantizedFloatOrDefault(zarn::BitStreamReader& reader, int32_t bits, float min, float max,
                                        float defaultValue, float& out)
{
    return ReadOrDefault(reader, [&] { out = defaultValue; },
                         [&] { return reader.ReadQuantizedFloat(out, bits, min, max); });
}

void SerializeAnimScale(zarn::BitStreamWriter& writer, const float scale[2])
{
    // The limit on the squared distance amounts to a radius of about 0.0032 around the default of
    // about 0.0067. A scale of 0.008 on both axes gives about 0.0000036, below 0.00001, so it
    // arrives as the default.
    const float dx = scale[0] - kAnimScaleDefault;
    const float dy = scale[1] - kAnimScaleDefault;
    WriteOrDefault(writer, dx * dx + dy * dy < kAnimScaleCloseness,
                   [&]
                   {
                       writer.WriteHalfFloat(scale[0]);
                       writer.WriteHalfFloat(scale[1]);
                   });
}

bool DeserializeAnimScale(zarn::BitStreamReader& reader, float out[2])
{
    return ReadOrDefault(reader, [&] { out[0] = out[1] = kAnimScaleDefault; },
                         [&] { return reader.ReadHalfFloat(out[0]) && reader.ReadHalfFloat(out[1]); });
}

// The comparison is strict, so an epsilon of 0 sends the value even when it equals the default.
void SerializeHalfFloatOrDefault(zarn::BitStreamWriter& writer, float value, float defaultValue, float epsilon)
{
    WriteOrDefault(writer, std::fabs(value - defaultValue) < epsilon, [&] { writer.WriteHalfFloat(value); });
}

bool DeserializeHalfFloatOrDefault(zarn::BitStreamReader& reader, float defaultValue, float& out)
{
    return ReadOrDefault(reader, [&] { out = defaultValue; }, [&] { return reader.ReadHalfFloat(out); });
}

// Only the height has a short form: a position near height 0 takes 33 bits, others 49.
void SerializePosition(zarn::BitStreamWriter& writer, const zarn::Vector3& position)
{
    writer.WriteHalfFloat(position.x);
    WriteOrDefault(writer, std::fabs(position.y) < kPositionHeightThreshold, [&] { writer.WriteHalfFloat(position.y); });
    writer.WriteHalfFloat(position.z);
}

bool DeserializePosition(zarn::BitStreamReader& reader, zarn::Vector3& out)
{
    // The && chain reads x, height and z in the order they were written and stops at the first
    // failure.
    return reader.ReadHalfFloat(out.x) &&
           ReadOrDefault(reader, [&] { out.y = 0.0f; }, [&] { return reader.ReadHalfFloat(out.y); }) &&
           reader.ReadHalfFloat(out.z);
}

// The leading bit has the opposite sense to WriteOrDefault: set means that a heading follows. Only
// an exact 0 takes the short form, so 0.3 degrees costs ten bits and still arrives as 0.
void SerializeRotation(zarn::BitStreamWriter& writer, float degrees)
{
    if (degrees == 0.0f)
    {
        writer.WriteBool(false);
        return;
    }
    writer.WriteBool(true);
    // A remainder instead of stepping by whole turns: a huge heading takes no longer, and an infinite one ends.
    float heading = std::isfinite(degrees) ? std::fmod(degrees, 360.0f) : 0.0f;
    // After fmod the heading lies within one turn, so a single correction is enough: 270 becomes
    // -90 and travels as code 90, which the reader turns back into -90.
    if (heading < -180.0f)
        heading += 360.0f;
    else if (heading > 180.0f)
        heading -= 360.0f;
    const int32_t whole = std::clamp(int32_t(std::lround(heading)), -180, 180);
    writer.WriteUInt32(uint32_t(whole + 180), kHeadingBits);
}

bool DeserializeRotation(zarn::BitStreamReader& reader, float& out)
{
    // Set first, so that an unturned heading, or one whose bits run out, reads as 0.
    out = 0.0f;
    bool turned = false;
    if (!reader.ReadBool(turned))
        return false;
    if (!turned)
        return true;
    uint32_t code = 0;
    if (!reader.ReadUInt32(code, kHeadingBits))
        return false;
    out = float(int32_t(code) - 180);
    return true;
}

// Near is measured over all three axes together: (1.003, 1, 1) is 0.000009 away in squared
// distance and arrives as unit scale. Any other scale takes 25 bits.
void SerializeScale(zarn::BitStreamWriter& writer, const zarn::Vector3& scale)
{
    const zarn::Vector3 offset = scale - zarn::Vector3(1.0f, 1.0f, 1.0f);
    WriteOrDefault(writer, zarn::Dot(offset, offset) < kAnimScaleCloseness,
                   [&]
                   {
                       writer.WriteQuantizedFloat(scale.x, kScaleBits, 0.0f, kScaleMax);
                       writer.WriteQuantizedFloat(scale.y, kScaleBits, 0.0f, kScaleMax);
                       writer.WriteQuantizedFloat(scale.z, kScaleBits, 0.0f, kScaleMax);
                   });
}

bool DeserializeScale(zarn::BitStreamReader& reader, zarn::Vector3& out)
{
    return ReadOrDefault(reader, [&] { out = zarn::Vector3(1.0f, 1.0f, 1.0f); },
                         [&]
                         {
                             return reader.ReadQuantizedFloat(out.x, kScaleBits, 0.0f, kScaleMax) &&
                                    reader.ReadQuantizedFloat(out.y, kScaleBits, 0.0f, kScaleMax) &&
                                    reader.ReadQuantizedFloat(out.z, kScaleBits, 0.0f, kScaleMax);
                         });
}

// No short form here: both components always travel, 32 bits in all.
void SerializeHalfVector2(zarn::BitStreamWriter& writer, const zarn::Vector2& value)
{
    writer.WriteHalfFloat(value.x);
    writer.WriteHalfFloat(value.y);
}

bool DeserializeHalfVector2(zarn::BitStreamReader& reader, zarn::Vector2& out)
{
    return reader.ReadHalfFloat(out.x) && reader.ReadHalfFloat(out.y);
}

void SerializeHalfVector3(zarn::BitStreamWriter& writer, const zarn::Vector3& value)
{
    writer.WriteHalfFloat(value.x);
    writer.WriteHalfFloat(value.y);
    writer.WriteHalfFloat(value.z);
}

bool DeserializeHalfVector3(zarn::BitStreamReader& reader, zarn::Vector3& out)
{
    return reader.ReadHalfFloat(out.x) && reader.ReadHalfFloat(out.y) && reader.ReadHalfFloat(out.z);
}

// Each component has its own width and range, so the reader needs the same three arrays to get the
// values back.
void SerializeQuantizedVector2(zarn::BitStreamWriter& writer, const zarn::Vector2& value, const int32_t bits[2],
                               const float min[2], const float max[2])
{
    writer.WriteQuantizedFloat(value.x, bits[0], min[0], max[0]);
    writer.WriteQuantizedFloat(value.y, bits[1], min[1], max[1]);
}

bool DeserializeQuantizedVector2(zarn::BitStreamReader& reader, zarn::Vector2& out, const int32_t bits[2],
                                 const float min[2], const float max[2])
{
    return reader.ReadQuantizedFloat(out.x, bits[0], min[0], max[0]) &&
           reader.ReadQuantizedFloat(out.y, bits[1], min[1], max[1]);
}

// The components follow each other as x, y, z without a leading bit, so the size is the sum of the
// three widths.
void SerializeQuantizedVector3(zarn::BitStreamWriter& writer, const zarn::Vector3& value, const int32_t bits[3],
                               const float min[3], const float max[3])
{
    writer.WriteQuantizedFloat(value.x, bits[0], min[0], max[0]);
    writer.WriteQuantizedFloat(value.y, bits[1], min[1], max[1]);
    writer.WriteQuantizedFloat(value.z, bits[2], min[2], max[2]);
}

bool DeserializeQuantizedVector3(zarn::BitStreamReader& reader, zarn::Vector3& out, const int32_t bits[3],
                                 const float min[3], const float max[3])
{
    return reader.ReadQuantizedFloat(out.x, bits[0], min[0], max[0]) &&
           reader.ReadQuantizedFloat(out.y, bits[1], min[1], max[1]) &&
           reader.ReadQuantizedFloat(out.z, bits[2], min[2], max[2]);
}

// Tries the cheapest form first: a registry index, then the empty kind, then the two numbers of an
// automatic name, then the text itself. A set first bit means an index; a clear one is followed by
// the two-bit kind.
void SerializeString(zarn::BitStreamWriter& writer, const char* text, const NetworkStringRegistry* registry,
                     uint32_t maxLength)
{
    // Null is sent as an empty text, so the receiver cannot tell the two apart.
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    registry = RegistryOrGeneral(registry);
    if (registry != nullptr)
    {
        // Looked up before the length is checked, so a registered text longer than maxLength still
        // arrives whole.
        const int index = registry->FindString(std::string_view(text, length));
        if (index >= 0)
        {
            writer.WriteBool(true);
            writer.WriteUInt32(uint32_t(index), registry->GetBits());
            return;
        }
    }
    writer.WriteBool(false);
    if (length == 0)
    {
        writer.WriteUInt32(StringKind_Empty, kStringKindBits);
        return;
    }
    // Comes before the automatic-name check, so an overlong text is cut even when it starts like
    // such a name. With a limit of 48, a text of 60 bytes arrives as its first 48.
    if (length > maxLength)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "ERROR: Attempting to save string longer than %d characters. Truncating string. String=%s",
                  int(maxLength), text);
        writer.WriteUInt32(StringKind_Text, kStringKindBits);
        zarn::AnnotateStream(writer, zarn::PackColor(128, 0, 0, 255), "TRUNCATED STRING! %s", text);
        WriteText(writer, text, maxLength);
        return;
    }
    // The scanf rules take any text that starts with the pattern, and the numbers alone travel. Only a text with
    // the pattern's literal start can match it, so the others skip the costly scan.
    unsigned first = 0;
    unsigned second = 0;
    // The comparison covers the six characters of the prefix without its terminator. "auto__12__7"
    // sends just 12 and 7, and so does "auto__12__7_b", which therefore arrives without its
    // ending.
    if (std::strncmp(text, kAutoNamePrefix, sizeof(kAutoNamePrefix) - 1) == 0 &&
        std::sscanf(text, "auto__%u__%u", &first, &second) == 2)
    {
        writer.WriteUInt32(StringKind_AutoName, kStringKindBits);
        writer.WriteVarUInt(first);
        writer.WriteVarUInt(second);
        return;
    }
    writer.WriteUInt32(StringKind_Text, kStringKindBits);
    zarn::AnnotateStream(writer, zarn::PackColor(128, 0, 0, 255), "STRING! %s", text);
    WriteText(writer, text, length);
}

void SerializeStdString(zarn::BitStreamWriter& writer, const std::string& text, const NetworkStringRegistry* registry,
                        uint32_t maxLength)
{
    // The length is measured again from the C string, so a text with a zero byte inside ends
    // there.
    SerializeString(writer, text.c_str(), registry, maxLength);
}

// Mirrors SerializeString bit by bit. maxTextLength limits only a text sent in full; registry
// strings and automatic names are not measured against it. On success out holds its own copy,
// except for the unused kind, which leaves it alone.
bool DeserializeString(zarn::BitStreamReader& reader, std::string& out, const NetworkStringRegistry* registry,
                       bool log, uint32_t maxTextLength)
{
    bool known = false;
    if (!reader.ReadBool(known))
        return false;
    if (known)
    {
        registry = RegistryOrGeneral(registry);
        if (registry == nullptr)
            return false;
        uint32_t index = 0;
        // Running out of bits and an index that names no entry are both reported as a failed read,
        // before the registry is asked for a string.
        if (NetworkRegistryIndex::ReadIndex(reader, registry->GetBits(), registry->GetCount(), index) !=
            NetworkRegistryIndex::IndexRead::Ok)
            return false;
        const char* text = registry->GetString(index);
        if (log)
            LogPrintf(LogLevel_Normal, LogChannel_General, "DeserializeString: Known hash=0x%X string=%s", index, text);
        out = text;
        return true;
    }
    uint32_t kind = 0;
    if (!reader.ReadUInt32(kind, kStringKindBits))
        return false;
    switch (kind)
    {
    case StringKind_Empty:
        out.clear();
        if (log)
            LogPrintf(LogLevel_Normal, LogChannel_General, "DeserializeString: Empty");
        return true;
    case StringKind_AutoName:
    {
        uint64_t first = 0;
        uint64_t second = 0;
        if (!reader.ReadVarUInt(first) || !reader.ReadVarUInt(second))
            return false;
        // Two 32-bit numbers have at most ten digits each, so the longest name is 28 characters.
        char text[kFormatBufferSize];
        FormatToBuffer256(text, "auto__%u__%u", unsigned(first), unsigned(second));
        out = text;
        if (log)
            LogPrintf(LogLevel_Normal, LogChannel_General, "DeserializeString: SoundTempString string=%s", text);
        return true;
    }
    case StringKind_Text:
        // A length above the limit fails the whole read instead of being cut, so the reader's
        // limit must not be below the writer's.
        if (!ReadText(reader, out, maxTextLength))
            return false;
        if (log)
            LogPrintf(LogLevel_Normal, LogChannel_General, "DeserializeString: FullString string=%s", out.c_str());
        return true;
    default:
        // Never written; the text stays as it was.
        return true;
    }
}

// For callers without a logger of their own; without a network manager the error goes unlogged.
void LogLoadError(const char* source, int line, const char* field)
{
    if (gNetworkManager != nullptr)
        LogLoadError(gNetworkManager->GetLogger().get(), source, line, field);
}

void LogLoadError(NetLogger* logger, const char* source, int line, const char* field)
{
    // A null logger silences the report, which lets the overload above pass on whatever the
    // manager holds.
    if (logger == nullptr)
        return;
    logger->Log("%s, %d: %s OnLoad Error", source, line, field);
}

} // namespace NetworkSerializationHelper
