#pragma once
// The text node of an entity's text component (TextWidget, Label): made with the game's renderer, font
// renderer and atlases, which the components reach through their entity's host. Null, with a log line, where
// the entity has no game renderer to draw with.

#include "game/render/text_node.h"

#include <memory>

class cEntity;

std::unique_ptr<TextNode> MakeEntityTextNode(cEntity* entity, const char* name, const char* component);
