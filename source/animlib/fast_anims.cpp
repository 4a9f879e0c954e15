#include "animlib/fast_anims.h"

#include "renderlib/renderer.h"
#include "renderlib/vertex_description.h"
#include "systemlib/profiler.h"

FastAnims::FastAnims(Renderer* renderer, ResourceHandle animLayout) : mRenderer(renderer), mAnimLayout(animLayout)
{
    VertexDescriptionManager* descriptions = mRenderer != nullptr ? mRenderer->GetVertexDescriptionManager() : nullptr;
    if (descriptions == nullptr)
        return;
    auto* description = new VertexDescription();
    description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 4);
    description->End();
    mVertexDescription = descriptions->AddByName(description, "FastAnimVD");
}

void FastAnims::Shutdown()
{
    VertexDescriptionManager* descriptions = mRenderer != nullptr ? mRenderer->GetVertexDescriptionManager() : nullptr;
    if (descriptions != nullptr && mVertexDescription != INVALID_RESOURCE_HANDLE)
        descriptions->Release(mVertexDescription);
    mVertexDescription = INVALID_RESOURCE_HANDLE;
}

void FastAnims::Flush()
{
    ZARN_PROFILE_SCOPE("FastAnims::Flush");
}
