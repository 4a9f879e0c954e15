#include "animlib/anim_manager.h"

void AnimManager::RegisterAnimationEvent(const char* filePath, const char* animName, int32_t frame,
                                         const char* eventName)
{
    std::vector<AnimFrameEventEntry>& events = mEventRegistry[filePath][animName];
    const auto [name, inserted] = mEventNames.insert(eventName);
    (void)inserted;
    for (const AnimFrameEventEntry& entry : events)
        if (entry.frame == frame && entry.name == &*name)
            return;
    events.push_back(AnimFrameEventEntry{frame, &*name});
}

void AnimManager::ApplyRegisteredAnimEvents()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (const auto& [path, anims] : mEventRegistry)
    {
        // Loaded files carry no animations yet (the file reader is not here), so there is nothing to attach
        // the events to; a file that is not loaded gets them when it loads.
        (void)anims;
        (void)GetResource(FindHandle(path.c_str()));
    }
}

void AnimManager::ClearRegisteredAnimEvents()
{
    mEventRegistry.clear();
    mEventNames.clear();
}

const std::vector<AnimFrameEventEntry>* AnimManager::GetRegisteredEvents(const char* filePath,
                                                                         const char* animName) const
{
    auto file = mEventRegistry.find(filePath);
    if (file == mEventRegistry.end())
        return nullptr;
    auto anim = file->second.find(animName);
    return anim != file->second.end() ? &anim->second : nullptr;
}
