#pragma once
// Sound banks by name, shared through the resource-manager template. Loading a name always gives a record,
// holding the bank the sound system loaded (null without a sound system or when the bank did not load), so a
// missing bank is never reported as a failed load. The last release gives the bank back to the sound system.
//
// The sound system type supplies Bank* LoadBank(const char* virtualPath) and UnloadBank(Bank*); the game's
// manager is SoundProjectManagerT<cSoundSystem>.

#include "systemlib/resource_manager.h"

#include <type_traits>
#include <utility>

template <typename TSoundSystem> struct SoundProject
{
    using Bank = std::remove_pointer_t<decltype(std::declval<TSoundSystem&>().LoadBank(""))>;
    Bank* mBank = nullptr;
};

template <typename TSoundSystem> class SoundProjectManagerT final : public ResourceManager<SoundProject<TSoundSystem>>
{
public:
    using Project = SoundProject<TSoundSystem>;

    // The sound system is not owned and may be null (sound switched off).
    explicit SoundProjectManagerT(TSoundSystem* soundSystem) : mSoundSystem(soundSystem) {}

protected:
    Project* DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/) override
    {
        auto* project = new Project;
        if (mSoundSystem != nullptr)
            project->mBank = mSoundSystem->LoadBank(name);
        return project;
    }

    void OnResourceReleased(Project* project) override
    {
        if (mSoundSystem != nullptr)
            mSoundSystem->UnloadBank(project->mBank);
    }

private:
    TSoundSystem* mSoundSystem;
};
