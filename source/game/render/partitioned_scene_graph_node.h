#pragma once
// The world root: a scene-graph node whose direct children are also entered in a spatial partition. The
// partition is the scene graph's business; entities only hand their unparented nodes to it.

#include "game/render/scene_graph_node.h"

class PartitionedSceneGraphNode : public SceneGraphNode
{
public:
    using SceneGraphNode::SceneGraphNode;

    // Adds the node as the last child. smallPosition is the partition's placement hint.
    virtual void AddPartitionedChild(SceneGraphNode* node, int32_t smallPosition)
    {
        (void)smallPosition;
        AddChild(node, -1);
    }
};
