#pragma once
// Requests to the platform's game and system services and how their results come back: each request carries
// a completion callback, called with the outcome once the service is done with it (at once on this
// platform). A callback with neither context nor function completes silently.

#include "gameservicelib/service_user.h"

#include <cstdint>
#include <memory>

enum ServiceResult : int32_t
{
    ServiceResult_Success = 0,
    ServiceResult_NoService = 4,
    ServiceResult_NoFreeUserSlot = 7,
    ServiceResult_NotSupported = 8,
};

struct ServiceCompletion;

struct ServiceCallback
{
    using Function = void (*)(void* context, const ServiceCompletion& result, void* userData);
    void* context = nullptr;
    Function function = nullptr;
    void* userData = nullptr;

    bool IsEmpty() const { return context == nullptr && function == nullptr; }
    void Complete(const ServiceCompletion& result) const
    {
        if (function != nullptr)
            function(context, result, userData);
    }
};

// What a completed request reports.
struct ServiceCompletion
{
    int32_t status = ServiceResult_Success;
    // The signed-in user, for a sign-in of status 0.
    const ServiceUser* user = nullptr;
    // The achievement and its progress, for an award.
    ServiceUserID achievement;
    float progress = 0.0f;
};

struct SignInRequest
{
    ServiceCallback callback;
    ServiceUserID user;
};

struct AwardAchievementRequest
{
    static constexpr uint32_t kKind = 2;
    uint32_t kind = kKind;
    ServiceCallback callback;
    ServiceUserID user;
    ServiceUserID achievement; // the platform's id, a string
    float progress = 0.0f;
};

struct StorageRequest
{
    static constexpr uint32_t kKind = 5;
    ServiceCallback callback;
    uint32_t kind = kKind;

    virtual ~StorageRequest() = default;
    // A heap copy of the same class; data a request points at is not copied.
    virtual std::unique_ptr<StorageRequest> Clone() const = 0;
};

struct StoragePrepareRequest final : StorageRequest
{
    ServiceUserID user;
    uint32_t size = 0;
    uint8_t flag = 0;
    uint8_t overwrite = 0;

    std::unique_ptr<StorageRequest> Clone() const override { return std::make_unique<StoragePrepareRequest>(*this); }
};

struct StorageSaveRequest final : StorageRequest
{
    static constexpr size_t kMaxNameLength = 255;
    ServiceUserID user;
    char name[kMaxNameLength + 1] = {};
    uint32_t length = 0;
    const void* data = nullptr; // not owned

    std::unique_ptr<StorageRequest> Clone() const override { return std::make_unique<StorageSaveRequest>(*this); }
};
