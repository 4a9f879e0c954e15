/*
 * Routes creation and release to the pool that matches the component's type id, under one mutex,
 * and deletes current and displaced pools at the end.
 */
#include "simlib/component_factory.h"

ComponentFactory::~ComponentFactory()
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (Entry& entry : mPools)
        delete entry.pool;
    mPools.clear();
    for (ComponentPool* pool : mReplacedPools)
        delete pool;
    mReplacedPools.clear();
}

cComponent* ComponentFactory::Create(uint32_t componentID)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const PoolList::iterator it = mPools.find(componentID);
    return it == mPools.end() ? nullptr : it->pool->Create();
}

void ComponentFactory::Release(cComponent* component)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const PoolList::iterator it = mPools.find(component->GetComponentID());
    // Without a pool for its type the component is left untouched, neither destroyed nor freed.
    if (!ZARN_ASSERT(it != mPools.end()))
        return;
    it->pool->Release(component);
}
