#include "networklib/network_serialization_helper.h"

#include "networklib/network_manager.h"
#include "zarn_sys/bit_stream.h"

#include <cmath>

namespace NetworkSerializationHelper
{

namespace
{

constexpr float kAnimScaleDefault = 1.0f / 150.0f;
constexpr float kAnimScaleCloseness = 0.00001f;

// A field sent as a bit that is set for its default value, followed by the value only when it is not.
template <typename WriteValue>
void WriteOrDefault(zarn::BitStreamWriter& writer, bool isDefault, WriteValue writeValue)
{
    writer.WriteBool(isDefault);
    if (!isDefault)
        writeValue();
}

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

void SerializeHalfFloatOrDefault(zarn::BitStreamWriter& writer, float value, float defaultValue, float epsilon)
{
    WriteOrDefault(writer, std::fabs(value - defaultValue) < epsilon, [&] { writer.WriteHalfFloat(value); });
}

bool DeserializeHalfFloatOrDefault(zarn::BitStreamReader& reader, float defaultValue, float& out)
{
    return ReadOrDefault(reader, [&] { out = defaultValue; }, [&] { return reader.ReadHalfFloat(out); });
}

void LogLoadError(const char* source, int line, const char* field)
{
    if (gNetworkManager == nullptr)
        return;
    gNetworkManager->GetLogger()->Log("%s, %d: %s OnLoad Error", source, line, field);
}

} // namespace NetworkSerializationHelper
