/*
 * Hands out fixed-size slots from blocks that are kept, and sends larger requests to the heap. The
 * size alone decides the route, so a caller must free with the size it allocated with.
 */
#include "simlib/lua_proxy_slots.h"

#include <memory>
#include <new>
#include <vector>

namespace
{

class ProxySlots
{
public:
    static constexpr size_t kBlockSlots = 256;

    void* Allocate()
    {
        if (mFree.empty())
        {
            mBlocks.push_back(std::make_unique<Block>());
            // Room for every slot of every block, 512 after the second, means Free never has to
            // grow the list and so cannot throw inside the noexcept FreeLuaProxy.
            mFree.reserve(kBlockSlots * mBlocks.size());
            // Handed out from the start of the block on.
            for (size_t i = kBlockSlots; i > 0; --i)
                mFree.push_back(&mBlocks.back()->slots[i - 1]);
        }
        // The slot freed last is reused first.
        void* slot = mFree.back();
        mFree.pop_back();
        return slot;
    }

    void Free(void* slot) { mFree.push_back(static_cast<Slot*>(slot)); }

private:
    // Two slots a cache line, a block starting on one.
    struct alignas(kLuaProxySlotBytes) Slot
    {
        unsigned char bytes[kLuaProxySlotBytes];
    };
    struct alignas(64) Block
    {
        Slot slots[kBlockSlots];
    };

    std::vector<std::unique_ptr<Block>> mBlocks;
    std::vector<Slot*> mFree;
};

ProxySlots& Slots()
{
    // Never deleted, so no static destructor takes the blocks away from a proxy freed during exit.
    static ProxySlots* sSlots = new ProxySlots();
    return *sSlots;
}

} // namespace

void* AllocateLuaProxy(size_t size)
{
    if (size > kLuaProxySlotBytes)
        return ::operator new(size);
    return Slots().Allocate();
}

void FreeLuaProxy(void* memory, size_t size) noexcept
{
    if (memory == nullptr)
        return;
    if (size > kLuaProxySlotBytes)
        ::operator delete(memory);
    else
        Slots().Free(memory);
}
