#include "support/anim_fixtures.h"

#include <cstring>

namespace zarntest
{

void AppendFixtureU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

void AppendFixtureF32(std::string& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    AppendFixtureU32(out, bits);
}

namespace
{

void AppendString(std::string& out, const std::string& text)
{
    AppendFixtureU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

void AppendNames(std::string& out, const FixtureNames& names)
{
    AppendFixtureU32(out, static_cast<uint32_t>(names.size()));
    for (const auto& [hash, name] : names)
    {
        AppendFixtureU32(out, hash);
        AppendString(out, name);
    }
}

} // namespace

std::string WriteAnimFixture(const AnimFixture& fixture)
{
    uint32_t frames = 0;
    uint32_t elements = 0;
    for (const AnimFixtureAnim& anim : fixture.anims)
    {
        frames += static_cast<uint32_t>(anim.frames.size());
        for (const AnimFixtureFrame& frame : anim.frames)
            elements += static_cast<uint32_t>(frame.elements.size());
    }
    std::string out = "ANIM";
    AppendFixtureU32(out, fixture.version);
    AppendFixtureU32(out, fixture.elementTotal >= 0 ? static_cast<uint32_t>(fixture.elementTotal) : elements);
    AppendFixtureU32(out, fixture.frameTotal >= 0 ? static_cast<uint32_t>(fixture.frameTotal) : frames);
    if (fixture.version >= 3)
        AppendFixtureU32(out, 0xDEADBEEFu);
    AppendFixtureU32(out, static_cast<uint32_t>(fixture.anims.size()));
    for (const AnimFixtureAnim& anim : fixture.anims)
    {
        AppendString(out, anim.name);
        if (fixture.version >= 2)
            out.push_back(static_cast<char>(anim.facingMask));
        AppendFixtureU32(out, anim.bank);
        AppendFixtureF32(out, anim.frameRate);
        AppendFixtureU32(out, static_cast<uint32_t>(anim.frames.size()));
        for (const AnimFixtureFrame& frame : anim.frames)
        {
            for (float value : {frame.x, frame.y, frame.w, frame.h})
                AppendFixtureF32(out, value);
            if (fixture.version >= 3)
            {
                AppendFixtureU32(out, static_cast<uint32_t>(frame.events.size()));
                for (uint32_t event : frame.events)
                    AppendFixtureU32(out, event);
            }
            AppendFixtureU32(out, static_cast<uint32_t>(frame.elements.size()));
            for (const AnimFixtureElement& element : frame.elements)
            {
                AppendFixtureU32(out, element.symbol);
                AppendFixtureU32(out, element.symbolFrame);
                AppendFixtureU32(out, element.layer);
                if (fixture.version >= 5)
                {
                    for (float value : element.mult)
                        AppendFixtureF32(out, value);
                    for (float value : element.add)
                        AppendFixtureF32(out, value);
                }
                for (float value : element.transform)
                    AppendFixtureF32(out, value);
                AppendFixtureF32(out, 0.25f);
            }
        }
    }
    AppendNames(out, fixture.names);
    return out;
}

std::string WriteBuildFixture(const BuildFixture& fixture)
{
    uint32_t frames = 0;
    for (const BuildFixtureSymbol& symbol : fixture.symbols)
        frames += static_cast<uint32_t>(symbol.frames.size());
    std::string out = "BILD";
    AppendFixtureU32(out, fixture.version);
    AppendFixtureU32(out, static_cast<uint32_t>(fixture.symbols.size()));
    AppendFixtureU32(out, fixture.frameTotal >= 0 ? static_cast<uint32_t>(fixture.frameTotal) : frames);
    AppendString(out, fixture.name);
    AppendFixtureU32(out, static_cast<uint32_t>(fixture.materials.size()));
    for (const std::string& material : fixture.materials)
        AppendString(out, material);
    for (const BuildFixtureSymbol& symbol : fixture.symbols)
    {
        AppendFixtureU32(out, symbol.hash);
        AppendFixtureU32(out, static_cast<uint32_t>(symbol.frames.size()));
        for (const BuildFixtureFrame& frame : symbol.frames)
        {
            AppendFixtureU32(out, frame.frameNumber);
            AppendFixtureU32(out, frame.duration);
            if (fixture.version >= 4)
                for (float value : {frame.x, frame.y, frame.w, frame.h})
                    AppendFixtureF32(out, value);
            AppendFixtureU32(out, frame.firstVertex);
            AppendFixtureU32(out, frame.vertexCount);
            if (fixture.version <= 4)
            {
                AppendFixtureU32(out, frame.legacyA);
                AppendFixtureU32(out, frame.legacyB);
            }
        }
    }
    AppendFixtureU32(out, static_cast<uint32_t>(fixture.vertices.size()));
    for (const BuildFixtureVertex& vertex : fixture.vertices)
        for (float value : {vertex.x, vertex.y, vertex.z, vertex.u, vertex.v, vertex.w})
            AppendFixtureF32(out, value);
    if (fixture.version <= 4)
    {
        AppendFixtureU32(out, fixture.legacyCount);
        out.append(size_t(fixture.legacyCount) * 24, '\x11');
    }
    AppendNames(out, fixture.names);
    return out;
}

AnimFixture MakeAnimFixture(const std::string& name, uint32_t bank, uint32_t frameCount, uint32_t elementsPerFrame)
{
    AnimFixture fixture;
    AnimFixtureAnim anim;
    anim.name = name;
    anim.bank = bank;
    for (uint32_t f = 0; f < frameCount; ++f)
    {
        AnimFixtureFrame frame;
        frame.x = static_cast<float>(f);
        for (uint32_t e = 0; e < elementsPerFrame; ++e)
        {
            AnimFixtureElement element;
            element.symbol = 1000 + e;
            element.symbolFrame = f;
            element.layer = 2000 + e;
            element.transform[4] = static_cast<float>(e);
            frame.elements.push_back(element);
        }
        anim.frames.push_back(frame);
    }
    fixture.anims.push_back(anim);
    return fixture;
}

BuildFixture MakeBuildFixture(const std::string& name, uint32_t symbolCount)
{
    BuildFixture fixture;
    fixture.name = name;
    for (uint32_t s = 0; s < symbolCount; ++s)
    {
        BuildFixtureSymbol symbol;
        // Symbols are stored sorted by hash.
        symbol.hash = 100 + s;
        BuildFixtureFrame frame;
        frame.duration = 10;
        frame.firstVertex = 6 * s;
        frame.vertexCount = 6;
        symbol.frames.push_back(frame);
        fixture.symbols.push_back(symbol);
        for (int v = 0; v < 6; ++v)
        {
            BuildFixtureVertex vertex;
            vertex.x = static_cast<float>(v);
            vertex.y = static_cast<float>(s);
            vertex.u = static_cast<float>(v) / 6.0f;
            vertex.v = 0.5f;
            fixture.vertices.push_back(vertex);
        }
    }
    return fixture;
}

} // namespace zarntest
