#pragma once
// Users of the platform's game service: an id that is a short string or a number, and a signed-in user with
// the names the platform shows.

#include <cstdint>
#include <cstring>

struct ServiceUserID
{
    enum Type : uint32_t
    {
        None = 0,
        String = 1,
        Integer = 2,
    };
    static constexpr size_t kMaxStringLength = 31;

    uint32_t mType = None;
    union
    {
        char mString[kMaxStringLength + 1];
        uint32_t mNumber;
    };

    ServiceUserID() { std::memset(mString, 0, sizeof(mString)); }
    // The first 31 characters of the text.
    static ServiceUserID FromString(const char* text);
    static ServiceUserID FromNumber(uint32_t number);

    // Ids of no type are never equal, not even to themselves.
    bool operator==(const ServiceUserID& other) const;
    bool operator!=(const ServiceUserID& other) const { return !(*this == other); }
    // Only for string ids.
    const char* GetString() const;
};

struct ServiceUser
{
    static constexpr int32_t kMaxPlayerNameLength = 31;

    ServiceUserID mId;
    char16_t mNickname[kMaxPlayerNameLength + 1] = {};
    char16_t mFullName[kMaxPlayerNameLength + 1] = {};
    uint8_t mSignedIn = 0;

    ServiceUser() = default;
    // Names of more than 31 characters fail an assertion and are cut.
    ServiceUser(const ServiceUserID& id, const char* nicknameUtf8, const char* fullNameUtf8, bool signedIn);
};
