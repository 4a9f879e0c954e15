#pragma once
// Debug drawing of one render stage: lines and shapes in the world stage, text in the screen stage. Until the
// frame pipeline draws them, the entries of the current frame are kept so the frame can be inspected.

#include "mathlib/vector.h"

#include <cstdint>
#include <string>
#include <vector>

// One text of a frame. Alignment 1 and 2 anchor the text on opposite sides; colour 0 is the default colour.
struct GraphTextEntry
{
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    uint32_t colour = 0;
    float size = 0.0f;
    int32_t alignment = 0;
    int32_t flag = 0;
};

class GraphRenderer
{
public:
    virtual ~GraphRenderer() = default;

    // colour is 0xAARRGGBB.
    virtual void DrawLine(const zarn::Vector3& from, const zarn::Vector3& to, uint32_t colour)
    {
        (void)from;
        (void)to;
        (void)colour;
    }
    // A circle of the radius in the plane with the normal, starting along the axis.
    virtual void DrawCircle(const zarn::Vector3& centre, float radius, uint32_t colour, const zarn::Vector3& normal,
                            const zarn::Vector3& axis)
    {
        (void)centre;
        (void)radius;
        (void)colour;
        (void)normal;
        (void)axis;
    }
    // A filled triangle.
    virtual void DrawTriangle(const zarn::Vector3& a, const zarn::Vector3& b, const zarn::Vector3& c, uint32_t colour)
    {
        (void)a;
        (void)b;
        (void)c;
        (void)colour;
    }
    // A text placed in the world; the alignments are those of GraphTextEntry.
    virtual void DrawWorldText(const std::string& text, const zarn::Vector3& position, float size,
                               int32_t alignment, int32_t flag)
    {
        (void)text;
        (void)position;
        (void)size;
        (void)alignment;
        (void)flag;
    }
    // Drawn in the frame it is submitted in.
    virtual void DrawText(const GraphTextEntry& entry) { mTexts.push_back(entry); }

    const std::vector<GraphTextEntry>& GetFrameTexts() const { return mTexts; }
    // Draws what was collected, in the stage the game renderer opened for it.
    virtual void Render() {}
    // The frame's entries are done with.
    void Clear() { mTexts.clear(); }

private:
    std::vector<GraphTextEntry> mTexts;
};
