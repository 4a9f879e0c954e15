/*
 * Maps names to ini documents that other code owns, so everyone who looks up a name works on the
 * same object and saving goes through the function attached with it.
 */
#include "systemlib/settings_registry.h"

cSettingsRegistry* gSettingsRegistry = nullptr;

CSimpleIniA* cSettingsRegistry::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = mDocuments.find(name);
    return it == mDocuments.end() ? nullptr : it->second.ini;
}

bool cSettingsRegistry::SaveAgreementsIni() const
{
    auto it = mDocuments.find("agreements");
    // The function is tested before the call because calling an empty std::function throws.
    return it != mDocuments.end() && it->second.save && it->second.save();
}

void cSettingsRegistry::AttachDocument(const char* name, CSimpleIniA* ini, SaveFunction save)
{
    if (name == nullptr || ini == nullptr)
        return;
    mDocuments[name] = Document{ini, std::move(save)};
}

void cSettingsRegistry::DetachDocument(const char* name)
{
    if (name != nullptr)
        mDocuments.erase(name);
}
