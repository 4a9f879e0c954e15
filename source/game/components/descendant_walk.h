#pragma once
// Walks the children of an entity hierarchy depth first without recursion: a script can chain parents a
// thousand levels deep, and a move of the root is the most often made walk of all, so it takes no stack for
// its levels.

#include "simlib/entity.h"

#include <cstddef>
#include <vector>

// From a component whose own update has run, over its entity's children and theirs: enter(parent, child)
// does the child's own update and gives back its component to descend into, or null to pass over the child's
// children; leave(component) runs once all of a component's children are done. The order is the recursive
// walk's: a component, then each child's whole subtree in turn, then the component's leave.
template <class Component, class Enter, class Leave> void WalkDescendants(Component* root, Enter&& enter, Leave&& leave)
{
    struct Frame
    {
        Component* component;
        size_t next;
    };
    // One stack a thread, kept for the next walk. A walk started from inside another (a follower placed by
    // its leader) works above the outer walk's frames and leaves them as it found them; frames are reached by
    // index, so a push that moves the storage harms nothing.
    // Most components that move have no children: they are left at once, without the stack.
    if (root->GetEntity()->GetChildren().empty())
    {
        leave(root);
        return;
    }
    thread_local std::vector<Frame> stack;
    const size_t base = stack.size();
    stack.push_back({root, 0});
    while (stack.size() > base)
    {
        const size_t top = stack.size() - 1;
        Component* component = stack[top].component;
        const std::vector<cEntity*>& children = component->GetEntity()->GetChildren();
        if (stack[top].next < children.size())
        {
            cEntity* child = children[stack[top].next++];
            if (Component* descend = enter(component, child))
                stack.push_back({descend, 0});
            continue;
        }
        stack.pop_back();
        leave(component);
    }
}
