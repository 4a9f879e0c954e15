#pragma once
// Skins are prefabs the scripts know: applying one writes three fields of the entity's table in "Ents" and
// runs the skin's "init_fn"; clearing one empties the fields and runs "clear_fn". The hooks run unprotected,
// so their errors reach the calling script once the fields are written. Both leave the stack as they found it.

#include <cstdint>

struct lua_State;

// skin is Prefabs[skin]'s key; the entity table's "skinname" becomes that prefab's "name".
void ApplyEntitySkin(lua_State* L, const char* skin, uint32_t guid, uint32_t skinId);
// Without oldSkin the fields stay and the entity table's own "clear_fn" runs.
void ClearEntitySkin(lua_State* L, const char* oldSkin, uint32_t guid);
