#pragma once
// The staging state behind bgfx::Encoder: the draw being built and where finished draws go.

#include "platform/gfx/context.h"

namespace zarn::gfx
{

class cEncoderImpl : public bgfx::Encoder
{
public:
    explicit cEncoderImpl(cEncoderData* data) : mData(data) { ResetDraw(BGFX_DISCARD_ALL); }

    // Forgets the staged parts named by discard flags.
    void ResetDraw(uint8_t flags);
    // Starts a new frame: nothing staged, the uniform updates begin afresh.
    void BeginFrame()
    {
        ResetDraw(BGFX_DISCARD_ALL);
        mUniformBegin = 0;
    }

    cEncoderData* mData;
    cEncoderData mOwnData; // worker encoders record here
    cDrawCall mDraw{};
    uint32_t mUniformBegin = 0;
};

} // namespace zarn::gfx
