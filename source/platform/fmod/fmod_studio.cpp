#include "platform/fmod/fmod_studio.h"

#include "platform/fmod/bank_description.h"
#include "platform/fmod/fmod_core.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace FMOD
{
namespace Studio
{

FMOD_RESULT Bus::lockChannelGroup()
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    mChannelGroupLocked = true;
    return FMOD_OK;
}

FMOD_RESULT Bus::getPath(char* path, int size, int* retrieved) const
{
    if (!mOwner->isValid())
        return FMOD_ERR_INVALID_HANDLE;
    const int needed = static_cast<int>(mPath.size()) + 1;
    if (retrieved != nullptr)
        *retrieved = needed;
    if (path == nullptr || size <= 0)
        return path == nullptr && size == 0 ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
    const size_t copied = std::min(static_cast<size_t>(size - 1), mPath.size());
    std::memcpy(path, mPath.data(), copied);
    path[copied] = '\0';
    return FMOD_OK;
}

Bank::Bank(System* owner, std::string diskPath, std::unique_ptr<fmodlayer::BankDescription> description)
    : mOwner(owner), mDiskPath(std::move(diskPath)), mDescription(std::move(description))
{
    for (const std::string& path : mDescription->buses)
        mBuses.push_back(std::unique_ptr<Bus>(new Bus(this, path)));
}

Bank::~Bank() = default;

namespace
{
FMOD_RESULT WriteCount(int* count, size_t value)
{
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = static_cast<int>(value);
    return FMOD_OK;
}
} // namespace

FMOD_RESULT Bank::getVCACount(int* count) const
{
    return mLoaded ? WriteCount(count, mDescription->vcas.size()) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Bank::getBusCount(int* count) const
{
    return mLoaded ? WriteCount(count, mBuses.size()) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Bank::getEventCount(int* count) const
{
    return mLoaded ? WriteCount(count, mDescription->events.size()) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Bank::getStringCount(int* count) const
{
    return mLoaded ? WriteCount(count, mDescription->strings.size()) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Bank::getBusList(Bus** array, int capacity, int* count) const
{
    if (!mLoaded)
        return FMOD_ERR_INVALID_HANDLE;
    if (array == nullptr || capacity < 0)
        return FMOD_ERR_INVALID_PARAM;
    const size_t written = std::min(static_cast<size_t>(capacity), mBuses.size());
    for (size_t i = 0; i < written; ++i)
        array[i] = mBuses[i].get();
    if (count != nullptr)
        *count = static_cast<int>(written);
    return FMOD_OK;
}

FMOD_RESULT Bank::unload()
{
    if (!mLoaded)
        return FMOD_ERR_INVALID_HANDLE;
    mLoaded = false;
    return FMOD_OK;
}

System::System() : mCoreSystem(new FMOD::System()) {}

System::~System() = default;

FMOD_RESULT System::create(System** system, unsigned int headerVersion)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    if (headerVersion != FMOD_VERSION)
        return FMOD_ERR_HEADER_MISMATCH;
    *system = new (std::nothrow) System();
    return *system != nullptr ? FMOD_OK : FMOD_ERR_MEMORY;
}

FMOD_RESULT System::getCoreSystem(FMOD::System** coreSystem) const
{
    if (coreSystem == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *coreSystem = mCoreSystem.get();
    return FMOD_OK;
}

FMOD_RESULT System::initialize(int maxChannels, FMOD_STUDIO_INITFLAGS studioFlags, FMOD_INITFLAGS /*flags*/,
                               void* /*extraDriverData*/)
{
    if (mInitialized)
        return FMOD_ERR_INITIALIZED;
    if (maxChannels <= 0 || maxChannels > 4095)
        return FMOD_ERR_INVALID_PARAM;
    mLiveUpdate = (studioFlags & FMOD_STUDIO_INIT_LIVEUPDATE) != 0;
    mInitialized = true;
    return FMOD_OK;
}

FMOD_RESULT System::update()
{
    if (!mInitialized)
        return FMOD_ERR_STUDIO_UNINITIALIZED;
    ++mUpdateCount;
    return FMOD_OK;
}

FMOD_RESULT System::flushCommands()
{
    return mInitialized ? FMOD_OK : FMOD_ERR_STUDIO_UNINITIALIZED;
}

FMOD_RESULT System::loadBankFile(const char* fileName, FMOD_STUDIO_LOAD_BANK_FLAGS /*flags*/, Bank** bank)
{
    if (bank == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bank = nullptr;
    if (!mInitialized)
        return FMOD_ERR_STUDIO_UNINITIALIZED;
    if (fileName == nullptr || fileName[0] == '\0')
        return FMOD_ERR_INVALID_PARAM;
    for (const std::unique_ptr<Bank>& loaded : mBanks)
        if (loaded->mLoaded && loaded->mDiskPath == fileName)
            return FMOD_ERR_EVENT_ALREADY_LOADED;
    auto description = std::make_unique<fmodlayer::BankDescription>();
    const FMOD_RESULT result = fmodlayer::ReadBankDescription(fileName, *description);
    if (result != FMOD_OK)
        return result;
    mBanks.push_back(std::unique_ptr<Bank>(new Bank(this, fileName, std::move(description))));
    *bank = mBanks.back().get();
    return FMOD_OK;
}

FMOD_RESULT System::getBankCount(int* count) const
{
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = static_cast<int>(
        std::count_if(mBanks.begin(), mBanks.end(), [](const std::unique_ptr<Bank>& bank) { return bank->mLoaded; }));
    return FMOD_OK;
}

FMOD_RESULT System::getBankList(Bank** array, int capacity, int* count) const
{
    if (array == nullptr || capacity < 0)
        return FMOD_ERR_INVALID_PARAM;
    int written = 0;
    for (const std::unique_ptr<Bank>& bank : mBanks)
    {
        if (!bank->mLoaded)
            continue;
        if (written == capacity)
            break;
        array[written++] = bank.get();
    }
    if (count != nullptr)
        *count = written;
    return FMOD_OK;
}

FMOD_RESULT System::release()
{
    delete this;
    return FMOD_OK;
}

} // namespace Studio
} // namespace FMOD
