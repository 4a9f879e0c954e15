#pragma once
// The component pointers of one entity, in the order its owner keeps them. The first few lie inside the
// list itself, and so inside the entity: a pass over many entities past the caches reaches an entity's
// components straight from the entity's first cache line, with no wait for a buffer elsewhere. More than
// that go to a heap buffer, which clear keeps, as a vector keeps its capacity, for the next entity made in
// the same pool item.

#include <cstddef>
#include <cstdint>
#include <cstring>

class cComponent;

class ComponentList
{
public:
    static constexpr uint32_t kInlineCapacity = 4;

    ComponentList() = default;
    ~ComponentList()
    {
        if (OnHeap())
            delete[] mHeap;
    }
    ComponentList(const ComponentList&) = delete;
    ComponentList& operator=(const ComponentList&) = delete;

    cComponent** data() { return OnHeap() ? mHeap : mInline; }
    cComponent* const* data() const { return OnHeap() ? mHeap : mInline; }
    cComponent** begin() { return data(); }
    cComponent** end() { return data() + mSize; }
    cComponent* const* begin() const { return data(); }
    cComponent* const* end() const { return data() + mSize; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    size_t capacity() const { return mCapacity; }
    cComponent* operator[](size_t index) const { return data()[index]; }

    // Puts the component before position, an element of this list or its end.
    void insert(cComponent* const* position, cComponent* component)
    {
        const size_t index = size_t(position - data());
        if (mSize == mCapacity)
            Grow();
        // Components are mostly added in ID order, to the end, and the lists are short: a loop beats a call.
        cComponent** items = data();
        for (size_t i = mSize; i > index; --i)
            items[i] = items[i - 1];
        items[index] = component;
        ++mSize;
    }

    void clear() { mSize = 0; }

private:
    bool OnHeap() const { return mCapacity > kInlineCapacity; }

    void Grow()
    {
        const uint32_t capacity = mCapacity * 2;
        cComponent** items = new cComponent*[capacity];
        std::memcpy(items, data(), mSize * sizeof(cComponent*));
        if (OnHeap())
            delete[] mHeap;
        mHeap = items;
        mCapacity = capacity;
    }

    uint32_t mSize = 0;
    uint32_t mCapacity = kInlineCapacity;
    // The buffer in use is told by the capacity: the inline one until it is outgrown.
    union
    {
        cComponent* mInline[kInlineCapacity] = {};
        cComponent** mHeap;
    };
};
