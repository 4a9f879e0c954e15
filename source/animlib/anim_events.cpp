/*
 * Keeps a registry of events by file path, animation name and frame, and attaches them to the
 * animations of loaded files. Registering only fills the registry; ApplyRegisteredAnimEvents must
 * run for files already in memory to receive the events. Attached events point at the interned
 * names, so clearing the registry also strips the events from the files.
 */
#include "animlib/anim_manager.h"

void AnimManager::RegisterAnimationEvent(const char* filePath, const char* animName, int32_t frame,
                                         const char* eventName)
{
    // Indexing creates the entries for a path or animation not seen before; neither has to be
    // loaded yet.
    std::vector<AnimFrameEventEntry>& events = mEventRegistry[filePath][animName];
    const auto [name, inserted] = mEventNames.insert(eventName);
    (void)inserted;
    // Equal names share one interned string, so comparing addresses is enough to drop a repeated
    // registration.
    for (const AnimFrameEventEntry& entry : events)
        if (entry.frame == frame && entry.name == &*name)
            return;
    events.push_back(AnimFrameEventEntry{frame, &*name});
}

// Every animation with a matching name receives the events, whatever its bank or facing.
void AnimManager::ApplyEvents(AnimationFile& file, const AnimEvents& events)
{
    for (Anim& anim : file.mAnims)
    {
        auto found = events.find(anim.mName);
        if (found == events.end())
            continue;
        // A negative frame comes out beyond every animation and is ignored like any frame it does not have.
        for (const AnimFrameEventEntry& entry : found->second)
            anim.AddFrameEvent(static_cast<uint32_t>(entry.frame), entry.name);
    }
}

void AnimManager::ApplyRegisteredAnimEvents()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (const auto& [path, anims] : mEventRegistry)
        if (AnimationFile* file = GetResource(FindHandle(path.c_str())))
            ApplyEvents(*file, anims);
}

void AnimManager::ClearRegisteredAnimEvents()
{
    mEventRegistry.clear();
    mEventNames.clear();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The attached events point at the names just freed.
    for (Record& record : mResources)
        if (record.mRefCount > 0 && record.mResource != nullptr)
            for (Anim& anim : record.mResource->mAnims)
                anim.ClearFrameEvents();
}

const std::vector<AnimFrameEventEntry>* AnimManager::GetRegisteredEvents(const char* filePath,
                                                                         const char* animName) const
{
    // Looked up with find, so that asking about an unknown path adds nothing to the registry.
    auto file = mEventRegistry.find(filePath);
    if (file == mEventRegistry.end())
        return nullptr;
    auto anim = file->second.find(animName);
    return anim != file->second.end() ? &anim->second : nullptr;
}
