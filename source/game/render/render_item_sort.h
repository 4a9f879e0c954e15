#pragma once
// The order a frame draws its render items in: ascending by key as unsigned numbers, equal keys in collection
// order.

#include "game/render/scene_graph_node.h"

#include <vector>

void SortRenderItems(std::vector<SceneRenderItem>& items);
