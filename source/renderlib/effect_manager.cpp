#include "renderlib/effect_manager.h"

#include "renderlib/renderer.h"

Effect* EffectManager::DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/)
{
    auto* effect = new Effect(name);
    if (mRenderer != nullptr)
        mRenderer->InitializeEffect(effect);
    else
        effect->Load();
    if (effect->IsFailed())
    {
        delete effect;
        return nullptr;
    }
    return effect;
}

void EffectManager::DoReload(Record& record)
{
    if (record.mResource == nullptr)
        return;
    auto* effect = new Effect(record.mName.c_str());
    if (mRenderer != nullptr)
        mRenderer->InitializeEffect(effect);
    else
        effect->Load();
    // A failed reload keeps a failed effect in the record: draws with it are skipped, the handle can still be
    // released, and the next change of the file is loaded again.
    delete record.mResource;
    record.mResource = effect;
}
