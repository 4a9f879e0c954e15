#pragma once
// The game's one owner of the FMOD Studio system: it starts the system, loads and unloads banks and updates
// it once a frame. Without a successful Init every operation does nothing and answers its absent value.
// Main thread only.

#include "platform/fmod/fmod_common.h"

#include <string>

namespace FMOD
{
class System;
namespace Studio
{
class System;
class Bank;
} // namespace Studio
} // namespace FMOD

class cSoundSystem
{
public:
    // Set before Init (the "audiodebug" launch option) to start the Studio system with live editing.
    static bool sLiveEditing;

    cSoundSystem();
    ~cSoundSystem();
    cSoundSystem(const cSoundSystem&) = delete;
    cSoundSystem& operator=(const cSoundSystem&) = delete;

    // True at once when the system already runs; the root folder is kept either way.
    bool Init(const char* rootPath);
    // Null when the path resolves to no file on disk or the bank does not load; the caller owns the bank
    // and gives it back through UnloadBank.
    FMOD::Studio::Bank* LoadBank(const char* virtualPath);
    void UnloadBank(FMOD::Studio::Bank* bank);
    void Update();
    // Null without a system or when asking fails.
    FMOD::System* GetCoreSystem();
    // True for FMOD_OK; anything else is logged with the context and gives false.
    bool CheckResult(FMOD_RESULT result, const char* context);

    bool IsInitialized() const { return mSystem != nullptr; }
    const std::string& GetRootPath() const { return mRootPath; }

private:
    FMOD::Studio::System* mSystem = nullptr;
    std::string mRootPath;
};
