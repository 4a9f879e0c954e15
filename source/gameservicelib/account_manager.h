#pragma once
// The game's one account object: which platform the game runs on, the player's offline user id, the state of
// the account service (token, user name, login result), the player's data-collection consent, and the
// account operations of the scripts, which go to the account login client it runs every frame.
//
// The game object makes it, stores it in gAccountManager, hands it the game's dispatcher, updates it once a
// frame before the network manager and deletes it at shutdown. Main thread only.

#include "systemlib/simple_ini.h"

#include <map>
#include <memory>
#include <string>

class AccountLoginClient;
class IdentityProvider;
class SystemEventDispatcher;

class cAccountManager
{
public:
    // What a login with the account service gave; cleared together.
    struct LoginResult
    {
        std::string userName;
        std::string userID;
        std::string token;
    };

    static constexpr const char* kGameID = "Vantermoor";
    static constexpr const char* kDataCollectionSection = "DATA_COLLECTION";

    // Makes the identity provider and the Steam login client; a development build started with
    // "-debug_random_data" then gets a made-up user.
    cAccountManager();
    virtual ~cAccountManager();
    cAccountManager(const cAccountManager&) = delete;
    cAccountManager& operator=(const cAccountManager&) = delete;

    // The consent stored for the user in the agreements settings ("DATA_COLLECTION", keyed by the login
    // client's NetID in text form): true unless the value is something other than "true" in any case.
    bool GetDataCollectionSetting() const;
    // Stores the consent in the agreements settings and writes the file; true when it was written, so the
    // choice also holds at the next start. Without the agreements document the choice holds for this run
    // only (so that turning collection off is honoured) and the answer is false.
    bool SetDataCollectionSetting(bool enabled);
    // The rule both of the above follow, for readers that have the document before an account manager exists.
    // A missing document reads as consent.
    static bool ReadDataCollectionSetting(const CSimpleIniA* agreements, const std::string& userKey);

    // In a network game the online user id of the login result, otherwise the offline user id.
    const std::string& GetUserID() const;

    void SetSystemEventDispatcher(SystemEventDispatcher* dispatcher) { mDispatcher = dispatcher; }
    SystemEventDispatcher* GetSystemEventDispatcher() const { return mDispatcher; }

    // Account operations: each answers the login client's error text, empty when the request was taken.
    std::string Login(const std::string& hostDescriptor);
    // Forgets the token and the login result whatever the client answers.
    std::string Logout(const std::string& token);
    // The password and e-mail go to the client and are not kept.
    std::string CreateAccount(const std::string& displayName, const std::string& password, const std::string& email);
    std::string RecoverPassword(const std::string& displayName, const std::string& email);
    std::string TokenPurpose(const std::string& token);

    // Once per frame, before the network manager.
    void Update(float dt);

    // A made-up offline id, user name and placeholder token, for trying the account paths in development
    // builds; nothing happens in a "release" flavour or unless asked for.
    void ApplyDebugRandomData(const char* buildFlavor, bool requested);

    const std::string& GetToken() const { return mToken; }
    bool HasAuthToken() const { return !mToken.empty(); }
    const std::string& GetUsername() const { return mUserName; }
    const LoginResult& GetLoginResult() const { return mLoginResult; }
    bool IsBanned() const { return mBanned; }
    const std::string& GetBanMessage() const { return mBanMessage; }
    const std::string& GetSteamTicket() const { return mSteamTicket; }
    const std::string& GetHostDescriptor() const { return mHostDescriptor; }
    const std::string& GetOfflineUserID() const { return mOfflineUserID; }
    AccountLoginClient* GetLoginClient() const { return mLoginClient.get(); }
    const IdentityProvider* GetIdentityProvider() const { return mIdentityProvider.get(); }

private:
    // The key of the user's consent: the login client's NetID in text form (empty without a Steam user).
    std::string GetUserKey() const;

    bool mBanned = false;
    std::string mBanMessage;
    LoginResult mLoginResult;
    std::string mToken;
    std::string mUserName;
    std::string mHostDescriptor;
    int32_t mTokenExpiry = 0;
    // Filled by a Steam ticket result, which no transport delivers yet.
    std::string mSteamTicket;
    std::unique_ptr<AccountLoginClient> mLoginClient;
    SystemEventDispatcher* mDispatcher = nullptr;
    std::string mOfflineUserID;
    std::unique_ptr<IdentityProvider> mIdentityProvider;
    // The consent by user key while there is no agreements document to hold it.
    std::map<std::string, bool> mUnsavedDataCollection;
};

// The account manager while the game object exists.
extern cAccountManager* gAccountManager;
