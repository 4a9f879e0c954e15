/*
 * Holds the data of one build and answers which frame of a symbol shows at a given time. Symbols
 * and frames are sized first, then filled by the caller, whose symbols point into the frame array.
 * The same file vertices are stored twice, once packed with texture coordinates and material, once
 * as bare x and y positions. Lookups need the symbols sorted by name hash.
 */
#include "animlib/anim_build.h"

#include "animlib/anim_file_reader.h"
#include "renderlib/renderer.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>

// Takes the centre and the full extents: a 4 by 3 box at the origin spans -2 to 2 and -1.5 to 1.5,
// with a diagonal of 5.
void BuildFrame::SetBounds(float x, float y, float w, float h)
{
    mBounds.min = zarn::Vector3(x - w * 0.5f, y - h * 0.5f, 0.0f);
    mBounds.max = zarn::Vector3(x + w * 0.5f, y + h * 0.5f, 0.0f);
    const float dx = mBounds.max.x - mBounds.min.x;
    const float dy = mBounds.max.y - mBounds.min.y;
    mDiagonal = std::sqrt(dx * dx + dy * dy);
}

void Build::BindTextures(Renderer* renderer, uint32_t samplerFlags) const
{
    if (renderer == nullptr)
        return;
    // Textures beyond the third are not bound; each one goes to the slot of its own index.
    const size_t count = std::min<size_t>(mTextures.size(), 3);
    for (size_t i = 0; i < count; ++i)
        renderer->SetTexture(static_cast<int32_t>(i), mTextures[i], samplerFlags);
}

void Build::AllocateSymbols(uint32_t symbolCount, uint32_t frameTotal)
{
    // Replaces all earlier entries, so pointers to old symbols or frames become invalid and the
    // frame pointers must be set again.
    mSymbols.assign(symbolCount, BuildSymbol());
    mFrames.assign(frameTotal, BuildFrame());
    // Lookups kept of the symbols held before must not answer for these.
    mSerial = NextSerial();
}

void Build::CreateVertices(uint32_t count, const FileBuildVertex* vertices)
{
    mVertices.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        BuildVertex& out = mVertices[i];
        out.x = vertices[i].x;
        out.y = vertices[i].y;
        out.u = PackTexCoord(vertices[i].u);
        out.v = PackTexCoord(vertices[i].v);
        out.atlas = 0;
        out.material = static_cast<int16_t>(vertices[i].w);
    }
}

void Build::SetPositions(uint32_t count, const FileBuildVertex* vertices)
{
    mVertexCount = count;
    mPositions.resize(size_t(count) * 2);
    bool reported = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        mPositions[size_t(i) * 2] = vertices[i].x;
        mPositions[size_t(i) * 2 + 1] = vertices[i].y;
        // One report per build: a damaged file would otherwise log a stack trace for every vertex.
        if (vertices[i].z != 0.0f && !reported)
        {
            ReportAssertFailure("inVerts[i].z == 0.0f", __LINE__, __FILE__);
            reported = true;
        }
    }
}

void Build::SetName(const char* name)
{
    mName = name != nullptr ? name : "";
    mNameHash = HashBytes(mName.data(), static_cast<uint32_t>(mName.size()), 0);
}

const BuildFrame* Build::FindSymbolFrame(uint32_t symbolHash, uint32_t frame) const
{
    auto symbol = std::lower_bound(mSymbols.begin(), mSymbols.end(), symbolHash,
                                   [](const BuildSymbol& s, uint32_t hash) { return s.mName < hash; });
    if (symbol == mSymbols.end() || symbol->mName != symbolHash)
        return nullptr;
    for (uint32_t i = 0; i < symbol->mFrameCount; ++i)
    {
        const BuildFrame& candidate = symbol->mFrames[i];
        // Frame 3 with duration 2 answers for 3 and 4. Testing the start first keeps the unsigned
        // subtraction from wrapping, and subtracting instead of adding avoids overflow with a huge
        // duration.
        if (candidate.mFrameNumber <= frame && frame - candidate.mFrameNumber < candidate.mDuration)
            return &candidate;
    }
    return nullptr;
}
