#include "renderlib/effect_manager.h"

#include "zarn_sys/file_system.h"

Effect* EffectManager::DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/)
{
    if (name == nullptr || !zarn::FileExists(name))
        return nullptr;
    return new Effect{name};
}
