#pragma once
// The component pools of one entity manager, one per registered component type, kept in ComponentID order.
// Registration, creation and release take the factory's mutex.

#include "simlib/component.h"
#include "simlib/pool.h"
#include "util/logger.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

class ComponentFactoryBase
{
public:
    ComponentFactoryBase() = default;
    virtual ~ComponentFactoryBase() = default;
    ComponentFactoryBase(const ComponentFactoryBase&) = delete;
    ComponentFactoryBase& operator=(const ComponentFactoryBase&) = delete;

    // A new, unattached component of the type, or null for a type without a pool.
    virtual cComponent* Create(uint32_t componentID) = 0;

protected:
    std::mutex mMutex;
};

class ComponentFactory : public ComponentFactoryBase
{
public:
    using ComponentPool = PoolBase<cComponent>;

    ComponentFactory() = default;
    // Every pool goes; each asserts that none of its components is still out.
    ~ComponentFactory() override;

    // One pool per component class, whose first block holds blockSize components. Registering a type again
    // fails the assertion and the new pool replaces the old one.
    template <class Derived> void RegisterPool(uint32_t blockSize);

    cComponent* Create(uint32_t componentID) override;
    // Back to its type's pool; the destructor runs there.
    void Release(cComponent* component);

    // The registered pool of the class, for its counters; null when the class has none.
    template <class Derived> const Pool<Derived, cComponent>* GetPool();

private:
    struct Entry
    {
        uint32_t componentID;
        ComponentPool* pool;
    };

    // The entries sorted by ComponentID (unsigned).
    class PoolList
    {
    public:
        using iterator = std::vector<Entry>::iterator;
        iterator begin() { return mEntries.begin(); }
        iterator end() { return mEntries.end(); }
        iterator lower_bound(uint32_t componentID)
        {
            return std::lower_bound(mEntries.begin(), mEntries.end(), componentID,
                                    [](const Entry& entry, uint32_t id) { return entry.componentID < id; });
        }
        iterator find(uint32_t componentID)
        {
            const iterator it = lower_bound(componentID);
            return it != end() && it->componentID == componentID ? it : end();
        }
        iterator insert(iterator position, const Entry& entry) { return mEntries.insert(position, entry); }
        void clear() { mEntries.clear(); }

    private:
        std::vector<Entry> mEntries;
    };

    PoolList mPools;
    // Pools displaced by a second registration of their type, kept so that components they handed out stay
    // valid memory until the factory goes.
    std::vector<ComponentPool*> mReplacedPools;
};

template <class Derived> void ComponentFactory::RegisterPool(uint32_t blockSize)
{
    std::lock_guard<std::mutex> lock(mMutex);
    ZARN_ASSERT(mPools.find(Derived::ComponentID()) == mPools.end());
    ComponentPool* pool = new Pool<Derived, cComponent>(blockSize);
    const PoolList::iterator it = mPools.lower_bound(Derived::ComponentID());
    if (it != mPools.end() && it->componentID == Derived::ComponentID())
    {
        mReplacedPools.push_back(it->pool);
        it->pool = pool;
        return;
    }
    mPools.insert(it, Entry{Derived::ComponentID(), pool});
}

template <class Derived> const Pool<Derived, cComponent>* ComponentFactory::GetPool()
{
    std::lock_guard<std::mutex> lock(mMutex);
    const PoolList::iterator it = mPools.find(Derived::ComponentID());
    return it == mPools.end() ? nullptr : static_cast<const Pool<Derived, cComponent>*>(it->pool);
}
