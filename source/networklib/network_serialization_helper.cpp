#include "networklib/network_serialization_helper.h"

#include "networklib/network_manager.h"
#include "zarn_sys/bit_stream.h"

#include <cstdio>

#include <cmath>

namespace NetworkSerializationHelper
{

void SerializeHalfFloatOrDefault(zarn::BitStreamWriter& writer, float value, float defaultValue, float epsilon)
{
    const bool isDefault = std::fabs(value - defaultValue) < epsilon;
    writer.WriteBool(isDefault);
    if (!isDefault)
        writer.WriteHalfFloat(value);
}

bool DeserializeHalfFloatOrDefault(zarn::BitStreamReader& reader, float defaultValue, float& out)
{
    bool isDefault = false;
    if (!reader.ReadBool(isDefault))
        return false;
    if (isDefault)
    {
        out = defaultValue;
        return true;
    }
    return reader.ReadHalfFloat(out);
}

void LogLoadError(const char* source, int line, const char* field)
{
    if (gNetworkManager == nullptr)
        return;
    char text[512];
    std::snprintf(text, sizeof(text), "%s, %d: %s OnLoad Error", source, line, field);
    gNetworkManager->GetLogger()->Log(text);
}

} // namespace NetworkSerializationHelper
