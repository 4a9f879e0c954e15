#pragma once
// Animation banks and builds by name, shared through the resource-manager template. The animation and build
// file readers are not here yet: loading a name finds nothing.
//
// The manager also keeps the frame events the scripts register by bank file path and animation name; they
// are attached to the animations of a file when it is loaded, or on request to every loaded file.

#include "systemlib/resource_manager.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class Renderer;

struct AnimationFile
{
};

// One registered event: the frame and the interned event name (owned by the manager's name set).
struct AnimFrameEventEntry
{
    int32_t frame = 0;
    const std::string* name = nullptr;
};

class AnimManager final : public ResourceManager<AnimationFile>
{
public:
    explicit AnimManager(Renderer* renderer) : mRenderer(renderer) {}

    bool Initialize() { return true; }
    Renderer* GetRenderer() const { return mRenderer; }

    // Registers the event on that frame of that animation of the bank file; an equal pair already there
    // is not added twice. Files already loaded keep what they have until ApplyRegisteredAnimEvents.
    void RegisterAnimationEvent(const char* filePath, const char* animName, int32_t frame, const char* eventName);
    // Attaches the registered events to the animations of every loaded file; twice attaches them twice.
    void ApplyRegisteredAnimEvents();
    // Forgets every registered event and name.
    void ClearRegisteredAnimEvents();

    // The events registered for an animation of a file, in registration order; null when there are none.
    const std::vector<AnimFrameEventEntry>* GetRegisteredEvents(const char* filePath, const char* animName) const;
    size_t GetRegisteredFileCount() const { return mEventRegistry.size(); }

protected:
    AnimationFile* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }

private:
    using AnimEvents = std::map<std::string, std::vector<AnimFrameEventEntry>>;

    Renderer* mRenderer;
    std::map<std::string, AnimEvents> mEventRegistry;
    std::set<std::string> mEventNames;
};
