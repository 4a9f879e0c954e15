#pragma once
// One animation folder in memory: the animations of its "anim.bin" (per frame, which symbol frames are drawn
// where, in which order and colour) and the build of its "build.bin" with its material textures. The
// animation manager owns every file and files its animations into banks.

#include "animlib/anim_build.h"
#include "mathlib/aabb.h"
#include "util/string_hash.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnimManager;
class Renderer;
struct AnimationFile;

// An event attached to a frame by the scripts; the name belongs to the manager's interned names.
struct AnimFrameEvent
{
    const std::string* mName = nullptr;
    std::unique_ptr<AnimFrameEvent> mNext;
};

// Names are the hashes the files store (the engine string hash of their text).
struct AnimElement
{
    uint32_t mLayer = 0;
    // Bytes red, green, blue, alpha in memory order.
    uint32_t mAddColour = 0;
    uint32_t mMultColour = 0;
    uint32_t mSymbol = 0;
    uint32_t mSymbolFrame = 0;
    // Half floats a, b, c, d, tx, ty: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
    uint16_t mTransform[6] = {};

    // What drawing the element looks up every frame, kept from its last draw (main thread only): its transform
    // widened, with the halves it was widened from (all zero widen to all +0), and the frame of its symbol in the
    // build it was last drawn with.
    struct Kept
    {
        uint16_t mHalves[6] = {};
        float mTransform[6] = {};
        KeptSymbolFrame mSymbolFrame;
    };
    mutable Kept mKept;
};

struct AnimFrame
{
    zarn::AABB mBounds{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
    AnimElement* mElements = nullptr;
    uint32_t mElementCount = 0;
    std::unique_ptr<AnimFrameEvent> mEvents;
};

struct Anim
{
    AnimationFile* mFile = nullptr;
    AnimFrame* mFrames = nullptr;
    float mFrameRate = 0.0f;
    uint32_t mBank = 0;
    uint32_t mFrameCount = 0;
    std::string mName;
    uint8_t mFacingMask = 255;
    float mDuration = 0.0f;

    // Prepends the event to the frame's list; a frame the animation does not have gets nothing.
    void AddFrameEvent(uint32_t frameIndex, const std::string* eventName);
    void ClearFrameEvents();
};

struct AnimationFile
{
    AnimationFile() = default;
    AnimationFile(const AnimationFile&) = delete;
    AnimationFile& operator=(const AnimationFile&) = delete;

    // Reads the folder's "anim.bin" and "build.bin" and loads the build's material textures (the placeholder
    // texture for every material when useTransTexture is set). A missing file is no error. False when a
    // file is damaged (short, or counts beyond its totals or its bytes): the caller deletes the object.
    bool LoadFile(Renderer* renderer, AnimManager* manager, const char* folder, bool useTransTexture);

    std::string mFolder;
    std::vector<Anim> mAnims;
    // The elements and frames of all animations back to back, in file order.
    std::vector<AnimElement> mElements;
    std::vector<AnimFrame> mFrames;
    uint32_t mAnimCount = 0;
    uint32_t mFrameTotal = 0;
    uint32_t mElementTotal = 0;
    std::unique_ptr<Build> mBuild;
    bool mMadeFromAtlas = false;
    float mAtlasScale = 0.0f;
    float mAtlasAnchorX = 0.0f;
    float mAtlasAnchorY = 0.0f;
};
