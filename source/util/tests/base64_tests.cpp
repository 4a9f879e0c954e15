/*
 * Pins down Base64Encode and Base64Decode with fixed pairs, with input that breaks off or holds
 * foreign characters, and by encoding and decoding the same bytes at lengths from 0 to 300.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, EncodesKnownTexts)
{
    const struct
    {
        std::string plain;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"foobar", "Zm9vYmFy"},
        {"fooba", "Zm9vYmE="},
        {std::string("\xFF\xFE\x00\x3E", 4), "//4APg=="},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Base64Encode(c.plain.data(), c.plain.size()), c.encoded) << c.plain;
        EXPECT_EQ(AsText(Base64Decode(c.encoded)), c.plain) << c.encoded;
    }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterItCannotUse)
{
    // Two characters carry 12 bits, so "YW" yields one whole byte, while a lone "Y" has only 6 and
    // yields none.
    const struct
    {
        const char* encoded;
        std::string plain;
    } cases[] = {
        {"YW=J", "a"}, {"YWJj=YWJj", "abc"},        {"YWJj YWJj", "abc"},     {"YWJ", "ab"}, {"YW", "a"}, {"Y", ""},
        {"=YWJj", ""}, {"YWJj\xC3\xA9YQ==", "abc"}, {"Zm9vYmFy-_", "foobar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsText(Base64Decode(c.encoded)), c.plain) << c.encoded;
}

TEST(Base64, RoundTripsEveryByteAtEveryTailLength)
{
    std::vector<uint8_t> bytes;
    // The factor 7 is odd, so 256 successive steps give 256 different bytes and 300 cover them
    // all.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(uint8_t(i * 7 + 3));
    for (size_t length = 0; length <= bytes.size(); ++length)
    {
        const std::string encoded = Base64Encode(bytes.data(), length);
        // Each started group of three bytes takes four characters: 4 bytes give 8.
        EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
        const std::vector<uint8_t> decoded = Base64Decode(encoded);
        ASSERT_EQ(decoded, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length))) << length;
    }
    // Encoding has to work again after the shutdown.
    Base64Shutdown();
    EXPECT_EQ(Base64Encode("abc", 3), "YWJj");
}

} // namespace
