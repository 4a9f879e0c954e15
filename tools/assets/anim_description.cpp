/*
 * Turns the text description into the records of the two package files, in two stages. The first
 * reads the text line by line with small field readers and keeps the results in intermediate
 * structures, with y still pointing up. The second runs once the whole text is known: it makes the
 * build with its symbols ordered by hash, then the animations, looking up their elements among the
 * parsed symbols and turning y over on the way. Both stages share one line counter and one failure
 * lambda, so a late error can still name the line that caused it.
 */
#include "assets/anim_description.h"

#include "util/string_hash.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>

namespace zarnassets
{

namespace
{

// The "symbol" entry's material range of 0 to 2 and two error texts repeat this limit, so they
// have to change together with it.
constexpr size_t kMaxMaterials = 3;
// From version 5 on WriteAnimFile also stores the mult and add values of an element.
constexpr uint32_t kAnimVersion = 5;
// Above 4, so WriteBuildFile stores frame bounds and leaves out the legacy words and the legacy
// block.
constexpr uint32_t kBuildVersion = 6;

// One "symbol" line as written, in the description's y-up units. It covers frame numbers from
// frameNumber up to, but not including, frameNumber + duration.
struct SymbolQuad
{
    uint32_t frameNumber = 0;
    uint32_t duration = 1;
    uint32_t material = 0;
    float x = 0, y = 0, w = 0, h = 0;
    float u1 = 0, v1 = 0, u2 = 0, v2 = 0;
};

struct ParsedElement
{
    std::string symbol;
    uint32_t symbolFrame = 0;
    std::string layer;
    float transform[6] = {1, 0, 0, 1, 0, 0};
    // Kept because the symbol is looked up only after the whole text is read, when the line
    // counter has moved on.
    size_t line = 0;
};

struct ParsedAnim
{
    std::string name;
    std::string bank;
    float frameRate = 30;
    uint8_t facingMask = 255;
    std::vector<std::vector<ParsedElement>> frames;
};

bool ReadFloat(std::istringstream& fields, float& out)
{
    std::string word;
    if (!(fields >> word))
        return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure here.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // A word must be used up entirely, so "1.5x" fails at the 'x'. "inf" and "nan" parse but are
    // not finite, and the limit check keeps the cast to float within range.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(value);
    return true;
}

bool ReadUnsigned(std::istringstream& fields, uint32_t low, uint32_t high, uint32_t& out)
{
    std::string word;
    // strtoull accepts a minus sign and wraps the result round, so "-18446744073709551615" would
    // come out as 1 if it were not refused here.
    if (!(fields >> word) || word.empty() || word[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(word.c_str(), &end, 10);
    // The range is checked on the wide value before narrowing: 4294967296 is refused instead of
    // turning into 0.
    if (errno != 0 || end == nullptr || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Consumes a word if there is one, so it has to be the last read of a line.
bool AtEnd(std::istringstream& fields)
{
    std::string extra;
    return !(fields >> extra);
}

// The symbol frame that covers the frame number, as the engine finds it.
const SymbolQuad* FindQuad(const std::vector<SymbolQuad>& quads, uint32_t frame)
{
    // Testing the start first keeps the unsigned subtraction from wrapping, and subtracting avoids
    // the overflow that frameNumber + duration could have. A quad at 4 with duration 3 covers 4, 5
    // and 6. Overlapping quads are refused while parsing, so at most one matches and the order of
    // the list does not matter.
    for (const SymbolQuad& quad : quads)
        if (frame >= quad.frameNumber && frame - quad.frameNumber < quad.duration)
            return &quad;
    return nullptr;
}

// Keeps one entry per hash, in order of first use; a name used by many elements is stored once.
void AddName(FileNames& names, const std::string& name)
{
    const uint32_t hash = HashString(name.c_str());
    for (const auto& entry : names)
        if (entry.first == hash)
            return;
    names.emplace_back(hash, name);
}

} // namespace

std::string MaterialTexName(const std::string& picture)
{
    // Folders and the last extension are dropped: "art/wanderer.png" gives "wanderer.tex".
    return std::filesystem::path(picture).stem().string() + ".tex";
}

// The output is reset on entry and filled step by step, so after a failure it may hold part of a
// result. The error text is set only on failure.
bool ParseAnimDescription(const std::string& text, AnimFolder& out, std::string& error)
{
    out = AnimFolder{};
    std::string buildName;
    std::map<std::string, std::vector<SymbolQuad>> symbols;
    std::vector<ParsedAnim> anims;
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    // Captures the counter by reference: setting number just before the call chooses the line that
    // the message names.
    const auto fail = [&](const std::string& reason)
    {
        error = "line " + std::to_string(number) + ": " + reason;
        return false;
    };
    while (std::getline(lines, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        std::string keyword;
        // Only the first word is tested for '#', so a comment after an entry's fields counts as
        // extra fields and is refused.
        if (!(fields >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "build")
        {
            // A later "build" line replaces the name given by an earlier one.
            if (!(fields >> buildName) || !AtEnd(fields))
                return fail("\"build\" takes one name");
        }
        else if (keyword == "material")
        {
            std::string picture;
            if (!(fields >> picture) || !AtEnd(fields))
                return fail("\"material\" takes one file name");
            if (out.materialPictures.size() == kMaxMaterials)
                return fail("a build has at most 3 materials");
            out.materialPictures.push_back(picture);
        }
        else if (keyword == "symbol")
        {
            std::string name;
            SymbolQuad quad;
            if (!(fields >> name) || !ReadUnsigned(fields, 0, UINT32_MAX, quad.frameNumber) ||
                !ReadUnsigned(fields, 1, UINT32_MAX, quad.duration) || !ReadUnsigned(fields, 0, 2, quad.material) ||
                !ReadFloat(fields, quad.x) || !ReadFloat(fields, quad.y) || !ReadFloat(fields, quad.w) ||
                !ReadFloat(fields, quad.h) || !ReadFloat(fields, quad.u1) || !ReadFloat(fields, quad.v1) ||
                !ReadFloat(fields, quad.u2) || !ReadFloat(fields, quad.v2) || !AtEnd(fields))
                return fail("\"symbol\" takes a name, frame number, duration (1 or more), material (0 to 2), x, y, "
                            "w, h, u1, v1, u2, v2");
            // The count is taken at this line, so a material has to be listed above the symbols
            // that use it. With one material listed, material 1 is refused here although it is
            // within 0 to 2.
            if (quad.material >= out.materialPictures.size())
                return fail("symbol " + name + " uses material " + std::to_string(quad.material) +
                            ", which is not listed before it");
            std::vector<SymbolQuad>& frames = symbols[name];
            // Two half-open ranges overlap when each starts before the other ends. With frame 0
            // lasting 4, a new frame at 3 is refused and one at 4 is accepted. The sums are 64
            // bits wide so that a range near the top of uint32_t does not wrap.
            for (const SymbolQuad& other : frames)
                if (quad.frameNumber < other.frameNumber + uint64_t(other.duration) &&
                    other.frameNumber < quad.frameNumber + uint64_t(quad.duration))
                    return fail("symbol " + name + " has two frames covering frame " +
                                std::to_string(quad.frameNumber));
            frames.push_back(quad);
        }
        else if (keyword == "anim")
        {
            ParsedAnim anim;
            uint32_t facing = 0;
            // The rate is tested after its conversion to float, so a positive number too small for
            // a float, which becomes 0, is refused as well.
            if (!(fields >> anim.name >> anim.bank) || !ReadFloat(fields, anim.frameRate) ||
                !ReadUnsigned(fields, 1, 255, facing) || !AtEnd(fields) || !(anim.frameRate > 0))
                return fail("\"anim\" takes a name, bank, frame rate (above 0) and facing mask (1 to 255)");
            anim.facingMask = static_cast<uint8_t>(facing);
            anims.push_back(anim);
        }
        else if (keyword == "frame")
        {
            if (anims.empty())
                return fail("\"frame\" outside an animation");
            if (!AtEnd(fields))
                return fail("\"frame\" takes nothing");
            // Elements that follow attach to this newest frame of the newest animation. A frame
            // may stay without elements; its bounds are then zero.
            anims.back().frames.emplace_back();
        }
        else if (keyword == "element")
        {
            if (anims.empty() || anims.back().frames.empty())
                return fail("\"element\" outside a frame");
            ParsedElement element;
            // The symbol is not checked yet, so an element may stand above the "symbol" line it
            // refers to.
            element.line = number;
            if (!(fields >> element.symbol) || !ReadUnsigned(fields, 0, UINT32_MAX, element.symbolFrame) ||
                !(fields >> element.layer))
                return fail("\"element\" takes a symbol, symbol frame, layer and six transform numbers");
            for (float& value : element.transform)
                if (!ReadFloat(fields, value))
                    return fail("\"element\" takes a symbol, symbol frame, layer and six transform numbers");
            if (!AtEnd(fields))
                return fail("\"element\" takes a symbol, symbol frame, layer and six transform numbers");
            anims.back().frames.back().push_back(element);
        }
        else
        {
            return fail("unknown entry \"" + keyword + "\"");
        }
    }
    if (buildName.empty())
    {
        number = 0;
        return fail("the description names no build");
    }

    // The build: symbols sorted by hash, each frame a quad of two triangles.
    BuildFileData& build = out.build;
    build.version = kBuildVersion;
    build.name = buildName;
    // A new BuildFileData starts with a sample material, which would otherwise stay in front of
    // the real ones and shift their indices.
    build.materials.clear();
    for (const std::string& picture : out.materialPictures)
        build.materials.push_back(MaterialTexName(picture));
    std::vector<std::pair<uint32_t, std::string>> order;
    for (const auto& [name, frames] : symbols)
        order.emplace_back(HashString(name.c_str()), name);
    // Pairs compare by hash first, so equal hashes become neighbours and the loop below needs to
    // compare only adjacent entries.
    std::sort(order.begin(), order.end());
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i].first == order[i - 1].first)
        {
            number = 0;
            return fail("symbols " + order[i - 1].second + " and " + order[i].second + " have the same hash");
        }
    for (const auto& [hash, name] : order)
    {
        BuildFileSymbol symbol;
        symbol.hash = hash;
        // A sorted copy: the description may list a symbol's frames in any order, while the build
        // stores them by ascending frame number.
        std::vector<SymbolQuad> frames = symbols[name];
        std::sort(frames.begin(), frames.end(),
                  [](const SymbolQuad& a, const SymbolQuad& b) { return a.frameNumber < b.frameNumber; });
        for (const SymbolQuad& quad : frames)
        {
            BuildFileFrame frame;
            frame.frameNumber = quad.frameNumber;
            frame.duration = quad.duration;
            // The description's y points up, as an artist places parts; the build's points down the screen,
            // as the material's rows do, and the engine turns it over when it draws.
            frame.x = quad.x;
            frame.y = -quad.y;
            frame.w = quad.w;
            frame.h = quad.h;
            // Taken before the six corners are appended, so it indexes the first of them: 0, 6, 12
            // and so on across all symbols.
            frame.firstVertex = static_cast<uint32_t>(build.vertices.size());
            frame.vertexCount = 6;
            const float left = quad.x - quad.w / 2, right = quad.x + quad.w / 2;
            // Negating y makes bottom the larger value. A quad at (0, 40) of size 32 x 48 gives
            // left -16, right 16, bottom -16 and top -64.
            const float bottom = -(quad.y - quad.h / 2), top = -(quad.y + quad.h / 2);
            const float material = static_cast<float>(quad.material);
            // Both triangles share the diagonal from left bottom to right top. The top edge takes
            // v1 and the bottom edge v2, and the last value carries the material index.
            const BuildFileVertex corners[6] = {
                {left, bottom, 0, quad.u1, quad.v2, material}, {left, top, 0, quad.u1, quad.v1, material},
                {right, top, 0, quad.u2, quad.v1, material},   {left, bottom, 0, quad.u1, quad.v2, material},
                {right, top, 0, quad.u2, quad.v1, material},   {right, bottom, 0, quad.u2, quad.v2, material},
            };
            build.vertices.insert(build.vertices.end(), corners, corners + 6);
            symbol.frames.push_back(frame);
        }
        build.symbols.push_back(symbol);
        AddName(build.names, name);
    }

    // The animations, each frame bounded by its elements' quads.
    AnimFileData& file = out.anim;
    file.version = kAnimVersion;
    for (const ParsedAnim& parsed : anims)
    {
        AnimFileAnim anim;
        // The animation's own name is stored as text in its record, so only the bank, which is
        // stored as a hash, needs a name table entry.
        anim.name = parsed.name;
        anim.bank = HashString(parsed.bank.c_str());
        anim.frameRate = parsed.frameRate;
        anim.facingMask = parsed.facingMask;
        AddName(file.names, parsed.bank);
        for (const std::vector<ParsedElement>& elements : parsed.frames)
        {
            AnimFileFrame frame;
            float minX = 0, minY = 0, maxX = 0, maxY = 0;
            // Makes the first corner set all four limits. Starting from the zeros would pull the
            // origin into the box, so a quad from 10 to 20 would be bounded as 0 to 20.
            bool any = false;
            for (const ParsedElement& element : elements)
            {
                const auto found = symbols.find(element.symbol);
                const SymbolQuad* quad =
                    found != symbols.end() ? FindQuad(found->second, element.symbolFrame) : nullptr;
                if (quad == nullptr)
                {
                    number = element.line;
                    return fail("the build has no frame " + std::to_string(element.symbolFrame) + " of symbol " +
                                element.symbol);
                }
                AnimFileElement record;
                record.symbol = HashString(element.symbol.c_str());
                record.symbolFrame = element.symbolFrame;
                record.layer = HashString(element.layer.c_str());
                // The transform turned over with the build's y: x' = a x - c y + tx, y' = -b x + d y - ty.
                const float* given = element.transform;
                // With Y = -y, negating the y result and replacing y by -Y flips the signs of b, c
                // and ty. A quarter turn a=0, b=1, c=-1, d=0 sends (1, 0) to (0, 1) with y up; its
                // turned form 0, -1, 1, 0 sends it to (0, -1), the same point with y down.
                const float turned[6] = {given[0], -given[1], -given[2], given[3], given[4], -given[5]};
                std::copy(turned, turned + 6, record.transform);
                frame.elements.push_back(record);
                AddName(file.names, element.symbol);
                AddName(file.names, element.layer);
                // The bounds use the transform as given, with y up, because the quads are also
                // still y up; mixing in the turned one would misplace the box.
                const float* t = element.transform;
                // All four corners are needed, as a rotation or shear can make any of them the
                // outermost.
                for (float cx : {quad->x - quad->w / 2, quad->x + quad->w / 2})
                    for (float cy : {quad->y - quad->h / 2, quad->y + quad->h / 2})
                    {
                        const float x = t[0] * cx + t[2] * cy + t[4];
                        const float y = t[1] * cx + t[3] * cy + t[5];
                        minX = any ? std::min(minX, x) : x;
                        maxX = any ? std::max(maxX, x) : x;
                        minY = any ? std::min(minY, y) : y;
                        maxY = any ? std::max(maxY, y) : y;
                        any = true;
                    }
            }
            // Only the centre's y changes sign; the size is the same either way. The quad above
            // under an identity transform spans y 16 to 64, giving centre (0, -40) and size 32 x
            // 48.
            frame.x = (minX + maxX) / 2;
            frame.y = -(minY + maxY) / 2;
            frame.w = maxX - minX;
            frame.h = maxY - minY;
            anim.frames.push_back(frame);
        }
        file.anims.push_back(anim);
    }
    return true;
}

} // namespace zarnassets
