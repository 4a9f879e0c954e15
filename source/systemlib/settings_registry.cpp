#include "systemlib/settings_registry.h"

cSettingsRegistry* gSettingsRegistry = nullptr;

CSimpleIniA* cSettingsRegistry::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = mDocuments.find(name);
    return it == mDocuments.end() ? nullptr : &it->second->ini;
}

bool cSettingsRegistry::SaveAgreementsIni() const
{
    // Callers report this result as the outcome of their save; nothing is written, so it is a failure.
    return false;
}
