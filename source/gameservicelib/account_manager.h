#pragma once
// The player's account with the maker's services. The login client is not here yet: the manager keeps the
// dispatcher its results will go through, has nothing to update, and keeps the player's data-collection
// consent under the signed-in Steam user's id.

#include <map>
#include <string>

class SystemEventDispatcher;

class cAccountManager
{
public:
    void SetSystemEventDispatcher(SystemEventDispatcher* dispatcher) { mDispatcher = dispatcher; }
    SystemEventDispatcher* GetSystemEventDispatcher() const { return mDispatcher; }
    // Once per frame, before the network manager.
    void Update(float /*dt*/) {}

    // The consent stored for the user in the agreements settings ("DATA_COLLECTION", keyed by the user's
    // id): true unless the value is something other than "true" in any case. Without the agreements
    // document the choice made in this run counts, so that turning collection off is honoured.
    bool GetDataCollectionSetting() const;
    // Stores the consent; the result is whether it was saved, which the settings registry never does.
    bool SetDataCollectionSetting(bool enabled);

    // The key of the user's settings: the Steam user's id in decimal, empty without a Steam user.
    static std::string GetUserKey();

private:
    SystemEventDispatcher* mDispatcher = nullptr;
    // The consent by user key while there is no agreements document to hold it.
    std::map<std::string, bool> mUnsavedDataCollection;
};

// The account manager while the game object exists.
extern cAccountManager* gAccountManager;
