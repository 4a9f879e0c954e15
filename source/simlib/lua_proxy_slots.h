#pragma once
// The memory of the small objects behind the scripts' userdata: the entity proxies and the component proxies.
// A prefab makes an entity's proxies one after another, and a script's loop over its entities then calls
// through each entity's proxies every tick, in the order the entities were made. Cut in turn from blocks of
// slots, an entity's proxies share cache lines and the loop walks the slots upward, which the hardware's
// prefetching follows; from the heap, each lay among the components, nodes and bodies made between them, and
// cost the loop a miss of its own every tick.
//
// A freed slot goes on a free list for the next proxy; making one costs no heap allocation once the slots
// have grown to the number of live proxies. An object larger than a slot comes from the heap. Proxies are made
// and collected on the main thread only, so the slots need no lock. They live until the process ends: a proxy
// may outlast any one simulation inside a Lua state that is collected late.

#include <cstddef>

inline constexpr size_t kLuaProxySlotBytes = 32;

// Memory for an object of the size, from a slot when it fits one; throws std::bad_alloc as operator new does.
void* AllocateLuaProxy(size_t size);
// Gives back memory from AllocateLuaProxy, with the size it was asked for.
void FreeLuaProxy(void* memory, size_t size) noexcept;
