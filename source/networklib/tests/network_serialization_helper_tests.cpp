// The compact field forms: a default costs one bit, any other value its bit and its encoding, each reads back
// as written, and a read that runs short fails.

#include "networklib/network_serialization_helper.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace
{

namespace helper = NetworkSerializationHelper;

// The bytes written and how many bits of them: a set bit is written after the fields to find their end.
struct Written
{
    std::vector<uint8_t> bytes;
    size_t bits = 0;
};

Written Write(const std::function<void(zarn::BitStreamWriter&)>& fields)
{
    Written written;
    {
        zarn::StdVectorStream stream(written.bytes);
        zarn::BitStreamWriter writer(stream);
        fields(writer);
        writer.WriteBool(true);
        writer.Flush();
    }
    const uint8_t last = written.bytes.back();
    int lowest = 0;
    while ((last & (1u << lowest)) == 0)
        ++lowest;
    written.bits = (written.bytes.size() - 1) * 8 + size_t(7 - lowest);
    return written;
}

bool Read(const std::vector<uint8_t>& bytes, const std::function<bool(zarn::BitStreamReader&)>& fields)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return fields(reader);
}

TEST(NetworkSerializationHelper, UInt32sWithAndWithoutADefault)
{
    const Written plain = Write([](zarn::BitStreamWriter& w) { helper::SerializeUInt32(w, 0xDEADBEEFu); });
    EXPECT_EQ(plain.bits, 32u);
    uint32_t value = 0;
    EXPECT_TRUE(Read(plain.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32(r, value); }));
    EXPECT_EQ(value, 0xDEADBEEFu);

    const Written atDefault = Write([](zarn::BitStreamWriter& w) { helper::SerializeUInt32OrDefault(w, 7, 7); });
    EXPECT_EQ(atDefault.bits, 1u);
    value = 0;
    EXPECT_TRUE(Read(atDefault.bytes,
                     [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
    EXPECT_EQ(value, 7u);

    const Written other = Write([](zarn::BitStreamWriter& w) { helper::SerializeUInt32OrDefault(w, 9, 7); });
    EXPECT_EQ(other.bits, 33u);
    EXPECT_TRUE(
        Read(other.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
    EXPECT_EQ(value, 9u);
    const std::vector<uint8_t> cut(other.bytes.begin(), other.bytes.begin() + 2);
    EXPECT_FALSE(Read(cut, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
    EXPECT_FALSE(Read({}, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
}

TEST(NetworkSerializationHelper, QuantizedAndHalfFloatsNearTheirDefaultCostOneBit)
{
    const Written quantizedDefault = Write(
        [](zarn::BitStreamWriter& w) { helper::SerializeQuantizedFloatOrDefault(w, 1.0005f, 8, 0, 2, 1, 0.001f); });
    EXPECT_EQ(quantizedDefault.bits, 1u);
    float value = -1.0f;
    EXPECT_TRUE(Read(quantizedDefault.bytes, [&](zarn::BitStreamReader& r)
                     { return helper::DeserializeQuantizedFloatOrDefault(r, 8, 0, 2, 1, value); }));
    EXPECT_EQ(value, 1.0f) << "the default itself, not the value written";

    const Written quantized =
        Write([](zarn::BitStreamWriter& w) { helper::SerializeQuantizedFloatOrDefault(w, 0.5f, 8, 0, 2, 1, 0.001f); });
    EXPECT_EQ(quantized.bits, 9u);
    EXPECT_TRUE(Read(quantized.bytes, [&](zarn::BitStreamReader& r)
                     { return helper::DeserializeQuantizedFloatOrDefault(r, 8, 0, 2, 1, value); }));
    EXPECT_NEAR(value, 0.5f, 2.0f / 255.0f);

    const Written half =
        Write([](zarn::BitStreamWriter& w) { helper::SerializeHalfFloatOrDefault(w, 0.25f, 1, 0.01f); });
    EXPECT_EQ(half.bits, 17u);
    EXPECT_TRUE(
        Read(half.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeHalfFloatOrDefault(r, 1, value); }));
    EXPECT_EQ(value, 0.25f);
    const Written halfDefault =
        Write([](zarn::BitStreamWriter& w) { helper::SerializeHalfFloatOrDefault(w, 1.001f, 1, 0.01f); });
    EXPECT_EQ(halfDefault.bits, 1u);
}

TEST(NetworkSerializationHelper, AnAnimationsScaleNearTheDefaultCostsOneBit)
{
    const float nearDefault[2] = {1.0f / 150.0f + 0.002f, 1.0f / 150.0f};
    const Written atDefault = Write([&](zarn::BitStreamWriter& w) { helper::SerializeAnimScale(w, nearDefault); });
    EXPECT_EQ(atDefault.bits, 1u);
    float scale[2] = {0.0f, 0.0f};
    EXPECT_TRUE(
        Read(atDefault.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeAnimScale(r, scale); }));
    EXPECT_EQ(scale[0], 1.0f / 150.0f);
    EXPECT_EQ(scale[1], 1.0f / 150.0f);

    // A squared distance of 1e-5 or more is sent: two half floats.
    const float doubled[2] = {2.0f, 0.5f};
    const Written other = Write([&](zarn::BitStreamWriter& w) { helper::SerializeAnimScale(w, doubled); });
    EXPECT_EQ(other.bits, 33u);
    EXPECT_TRUE(Read(other.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeAnimScale(r, scale); }));
    EXPECT_EQ(scale[0], 2.0f);
    EXPECT_EQ(scale[1], 0.5f);
    const std::vector<uint8_t> cut(other.bytes.begin(), other.bytes.begin() + 3);
    EXPECT_FALSE(Read(cut, [&](zarn::BitStreamReader& r) { return helper::DeserializeAnimScale(r, scale); }));
}

} // namespace
