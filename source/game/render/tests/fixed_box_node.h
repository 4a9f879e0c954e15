#pragma once
// A node for tests of the scene graph's placing and culling: it draws (it is transparent) and its box is the one
// given, whatever its transform.

#include "game/render/scene_graph_node.h"

namespace rendertest
{

class FixedBoxNode : public SceneGraphNode
{
public:
    explicit FixedBoxNode(const zarn::AABB& box) : mBox(box) {}
    bool IsTransparent() const override { return true; }
    zarn::AABB ComputeBounds(const zarn::Matrix4&, const zarn::Matrix4&) const override { return mBox; }
    void SetBox(const zarn::AABB& box)
    {
        mBox = box;
        InvalidateBounds();
    }

private:
    zarn::AABB mBox;
};

} // namespace rendertest
