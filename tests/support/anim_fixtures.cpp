/*
 * Fills in animation and build data in memory, ready for the asset tools' writer. The first pair
 * of functions makes data of any size whose values follow from their indexes, so a test can work
 * out what to expect at a given place. The second pair makes the least that can be drawn, and fits
 * together when both are given the same symbol.
 */
#include "support/anim_fixtures.h"

namespace zarntest
{

// Frame 2, element 1 gets symbol 1001, layer 2001, symbol frame 2 and transform[4] of 1, in a
// frame whose x is 2. Symbols start at 1000 but the build's hashes at 100, so a build of up to 900
// symbols matches none of them.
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
        // Holds only while each symbol adds exactly six vertices, in symbol order: symbol 2 owns
        // vertices 12 to 17, all with y = 2.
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

BuildFixture MakeSquareBuildFixture(const std::string& name, const std::string& material, uint32_t symbol, float half)
{
    BuildFixture build;
    build.name = name;
    build.materials = {material};
    BuildFixtureSymbol square;
    square.hash = symbol;
    BuildFixtureFrame frame;
    frame.duration = 10;
    frame.vertexCount = 6;
    square.frames.push_back(frame);
    build.symbols.push_back(square);
    const float h = half;
    // Two triangles share the diagonal from (-h, -h) to (h, h), so those two corners appear twice.
    build.vertices = {{-h, -h, 0, 0, 0, 0}, {h, -h, 0, 1, 0, 0}, {h, h, 0, 1, 1, 0},
                      {-h, -h, 0, 0, 0, 0}, {h, h, 0, 1, 1, 0},  {-h, h, 0, 0, 1, 0}};
    return build;
}

// Only the name, bank and symbol are set; the rest of the frame and element keeps its types'
// defaults.
AnimFixture MakeSquareAnimFixture(uint32_t bank, uint32_t symbol)
{
    AnimFixture anim;
    AnimFixtureAnim idle;
    idle.name = "idle";
    idle.bank = bank;
    AnimFixtureFrame shown;
    AnimFixtureElement element;
    element.symbol = symbol;
    shown.elements.push_back(element);
    idle.frames.push_back(shown);
    anim.anims.push_back(idle);
    return anim;
}

} // namespace zarntest
