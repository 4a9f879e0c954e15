// Text decoding for the layout: Arabic text decoded, shaped and reordered, beside plain ASCII text of the same
// number of code points decoded in the same run. Reported per code point.

#include "game/render/arabic_shaper.h"
#include "util/multibyte_string.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

constexpr int kWords = 400;

std::string ArabicText()
{
    // Words of joining and non-joining letters, a lam-alef, a vowel mark, digits and brackets.
    const std::vector<uint32_t> word = {0x0628, 0x064E, 0x0627, 0x0644, 0x0627, 0x0645, 0x062F, 0x0646, ' ',
                                        '(', '1', '9', ')', ' '};
    std::string text;
    for (int i = 0; i < kWords; ++i)
        for (uint32_t c : word)
            MultiByteString::AppendCodepoint(text, int32_t(c));
    return text;
}

std::string PlainText(size_t codePoints)
{
    std::string text;
    while (text.size() < codePoints)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(codePoints);
    return text;
}

void BM_DecodeArabic(benchmark::State& state)
{
    const std::string text = ArabicText();
    std::vector<uint32_t> codePoints;
    bool rightToLeft = false;
    ArabicShaper::DecodeUtf8(text.c_str(), codePoints, rightToLeft);
    const size_t count = codePoints.size();
    for (auto _ : state)
    {
        ArabicShaper::DecodeUtf8(text.c_str(), codePoints, rightToLeft);
        benchmark::DoNotOptimize(codePoints.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    // Target: under 30 ns a code point.
}
BENCHMARK(BM_DecodeArabic);

void BM_DecodePlain(benchmark::State& state)
{
    std::vector<uint32_t> codePoints;
    bool rightToLeft = false;
    ArabicShaper::DecodeUtf8(ArabicText().c_str(), codePoints, rightToLeft);
    const std::string text = PlainText(codePoints.size());
    for (auto _ : state)
    {
        ArabicShaper::DecodeUtf8(text.c_str(), codePoints, rightToLeft);
        benchmark::DoNotOptimize(codePoints.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodePlain);

} // namespace
