#include "util/compressed_string.h"

#include "util/base64.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> Blob(uint32_t version, uint32_t headerSize, uint32_t textLength, uint32_t packedLength,
                          const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> blob;
    for (uint32_t word : {version, headerSize, textLength, packedLength})
        for (int i = 0; i < 4; ++i)
            blob.push_back(uint8_t(word >> (8 * i)));
    blob.insert(blob.end(), data.begin(), data.end());
    return blob;
}

std::string Encode(const std::vector<uint8_t>& blob)
{
    return Base64Encode(blob.data(), blob.size());
}

std::vector<uint8_t> Deflate(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

TEST(CompressedString, KnownBlobsDecodeAndEncodeTheSame)
{
    // Blobs as saves hold them.
    const struct
    {
        std::string text;
        const char* blob;
    } cases[] = {
        {"", "AQAAABAAAAAAAAAACAAAAHjaAwAAAAAB"},
        {"hello", "AQAAABAAAAAFAAAADQAAAHjay0jNyckHAAYsAhU="},
        {"Quorlan save data \xC3\xA9", "AQAAABAAAAAUAAAAHAAAAHjaCyzNL8pJzFMoTixLVUhJLElUOLwSAFCbB/g="},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DecodeCompressedString(c.blob), c.text);
        EXPECT_EQ(EncodeCompressedString(c.text.c_str()), c.blob) << c.text;
    }
}

TEST(CompressedString, EmptyTextHasTheHeaderAndRoundTrips)
{
    const std::vector<uint8_t> blob = Base64Decode(EncodeCompressedString(""));
    ASSERT_GE(blob.size(), 16u);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(blob.data());
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 16u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], blob.size() - 16);
    EXPECT_EQ(DecodeCompressedString(EncodeCompressedString("")), "");
}

TEST(CompressedString, RoundTripsLongAndIncompressibleTexts)
{
    std::string repetitive;
    for (int i = 0; i < 20000; ++i)
        repetitive += "entity " + std::to_string(i % 17) + ";";
    std::string noisy;
    uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i)
    {
        state = state * 1103515245u + 12345u;
        noisy += char(1 + (state >> 16) % 255);
    }
    for (const std::string& text : {repetitive, noisy, std::string("x")})
        EXPECT_EQ(DecodeCompressedString(EncodeCompressedString(text.c_str())), text);
}

TEST(CompressedString, BadBlobsDecodeToNothing)
{
    const std::vector<uint8_t> packed = Deflate("hello");
    const uint32_t p = uint32_t(packed.size());
    std::vector<uint8_t> corrupt = packed;
    corrupt[4] ^= 0x55;
    const struct
    {
        const char* what;
        std::string base64;
    } cases[] = {
        {"empty", ""},
        {"shorter than the header", Encode(std::vector<uint8_t>(10, 1))},
        {"header only, data missing", Encode(Blob(1, 16, 5, p, {}))},
        {"wrong version", Encode(Blob(2, 16, 5, p, packed))},
        {"wrong header size", Encode(Blob(1, 20, 5, p, packed))},
        {"compressed length past the data", Encode(Blob(1, 16, 5, p + 1, packed))},
        {"huge compressed length", Encode(Blob(1, 16, 5, 0xFFFFFFFFu, packed))},
        {"text longer than the data holds", Encode(Blob(1, 16, 6, p, packed))},
        {"text shorter than the data holds", Encode(Blob(1, 16, 4, p, packed))},
        {"impossible text length", Encode(Blob(1, 16, 0xFFFFFFF0u, p, packed))},
        {"corrupt data", Encode(Blob(1, 16, 5, p, corrupt))},
        {"not base64", "!!!!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeCompressedString(c.base64), "") << c.what;
}

TEST(CompressedString, DecodedTextEndsAtItsFirstZeroByte)
{
    const std::string text("ab\0cd", 5);
    const std::vector<uint8_t> packed = Deflate(text);
    EXPECT_EQ(DecodeCompressedString(Encode(Blob(1, 16, 5, uint32_t(packed.size()), packed))), "ab");
}

// gcc says that the address sanitizer is on with a macro, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_TEST_ADDRESS_SANITIZER 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZARN_TEST_ADDRESS_SANITIZER 1
#endif

#if defined(ZARN_TEST_ADDRESS_SANITIZER)
} // namespace

// The address sanitizer's runtime calls these for every allocation of the process (the test build has it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{

// The largest single allocation while recording is on, as the address sanitizer's allocator reports them.
std::atomic<bool> sRecording{false};
std::atomic<size_t> sLargestAllocation{0};

void OnMalloc(const volatile void*, size_t size)
{
    if (!sRecording.load(std::memory_order_relaxed))
        return;
    size_t largest = sLargestAllocation.load(std::memory_order_relaxed);
    while (size > largest && !sLargestAllocation.compare_exchange_weak(largest, size))
    {
    }
}

void OnFree(const volatile void*) {}

// A text claims a length inside what deflate could reach from its data, but the data is junk: the decoder
// must find that out without first taking (and zero-filling) memory for the whole claimed text.
TEST(CompressedString, MemoryFollowsTheDataNotTheStatedLength)
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
    ASSERT_NE(installed, 0);
    std::vector<uint8_t> junk(256 * 1024);
    uint32_t state = 99;
    for (uint8_t& byte : junk)
    {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 24);
    }
    // A valid zlib header, so inflating goes as far as the first block before it fails.
    junk[0] = 0x78;
    junk[1] = 0xDA;
    const uint32_t packed = uint32_t(junk.size());
    const std::string claiming = Encode(Blob(1, 16, packed * 1032u, packed, junk));

    sLargestAllocation = 0;
    sRecording = true;
    const std::string decoded = DecodeCompressedString(claiming);
    sRecording = false;
    EXPECT_EQ(decoded, "");
    // The claim is 264 MiB; the base64 and the blob are what the call may hold.
    EXPECT_LT(sLargestAllocation.load(), claiming.size() + (1u << 20)) << sLargestAllocation.load();

    // A real text of many steps still comes back whole, and a claim one byte short of it is refused.
    std::string text;
    for (uint32_t i = 0; text.size() < (1u << 20); ++i)
        text += std::to_string(i * 7919u % 100003u) + ",";
    const std::vector<uint8_t> data = Deflate(text);
    EXPECT_EQ(DecodeCompressedString(Encode(Blob(1, 16, uint32_t(text.size()), uint32_t(data.size()), data))), text);
    EXPECT_EQ(DecodeCompressedString(Encode(Blob(1, 16, uint32_t(text.size() - 1), uint32_t(data.size()), data))),
              "");
}
#endif

} // namespace
