#pragma once
// The base of every entity component. A component is created unattached from its type's pool, attached once
// to one entity by the entity manager, driven through its type's update list in the manager's phases, and
// released to its pool when its entity is destroyed. It never moves to another entity.
//
// A concrete class names its type with ZARN_COMPONENT_TYPE, which gives it the static ComponentID() the pools
// and lookups use and the matching virtual GetComponentID() and GetTypeName():
//
//     class cTransformComponent : public cComponent
//     {
//     public:
//         ZARN_COMPONENT_TYPE("Transform", 0x36E2166Cu)
//     };
//
// For the engine's components the id is the string hash of the type name.

#include <cstdint>

class cEntity;
class cNetworkedComponent;
class ComponentLuaProxy;
class GraphRenderer;
class StringBuilder;
struct UpdateList;

class cComponent
{
public:
    static constexpr uint32_t kNotAwake = 0xFFFFFFFFu;

    cComponent() = default;
    // Tells a Lua proxy that still points here that the component is gone.
    virtual ~cComponent();
    cComponent(const cComponent&) = delete;
    cComponent& operator=(const cComponent&) = delete;

    virtual void WallUpdate(float dt);
    virtual void Update(float dt);
    virtual void PausedUpdate(float dt);
    virtual void PostUpdate();
    virtual void DebugPauseUpdate(float dt);
    virtual uint32_t GetComponentID() const = 0;
    virtual const char* GetTypeName() const = 0;
    virtual void GetDebugString(StringBuilder& builder);
    // Either drawer may be null.
    virtual void DrawDebug(GraphRenderer* worldDrawer, GraphRenderer* uiDrawer);
    virtual void OnSleep();
    virtual void OnWake();
    virtual void OnParentChanged(cEntity* newParent);
    // The replication face of a networked component, else null.
    virtual cNetworkedComponent* GetNetworkedComponent();
    virtual void OnPreReloadAssets();
    virtual void OnPostReloadAssets();
    virtual void OnBecameLocal(bool flag);
    virtual void OnBecameRemote();
    virtual void OnPermanentFlagsChanged(uint8_t oldFlags, uint8_t newFlags);
    // The entity is set; the component is not yet in the entity's component list.
    virtual void OnAddedToEntity();

    // Used when the entity goes before its components: the proxy is told now and forgotten.
    void DetachLuaProxy();
    // Names the owning entity by its prefab name and GUID.
    void LogDeserializeError(const char* what) const;

    cEntity* GetEntity() const { return mEntity; }
    ComponentLuaProxy* GetLuaProxy() const { return mLuaProxy; }
    void SetLuaProxy(ComponentLuaProxy* proxy) { mLuaProxy = proxy; }
    uint32_t GetAwakeIndex() const { return mAwakeIndex; }
    UpdateList* GetUpdateList() const { return mUpdateList; }
    // The owning entity's retired flag, kept here so that the update phases need not visit the entity.
    bool IsEntityRetired() const { return mEntityRetired; }

private:
    friend class cEntity;
    friend class cEntityManager;

    cEntity* mEntity = nullptr;
    ComponentLuaProxy* mLuaProxy = nullptr;
    // Position in the awake vector of the type's update list. Wide enough for any number of components.
    uint32_t mAwakeIndex = kNotAwake;
    // Beside the index, where it costs no room: the phases read it with every call.
    bool mEntityRetired = false;
    UpdateList* mUpdateList = nullptr;
};

#define ZARN_COMPONENT_TYPE(typeName, id)                                                                              \
    static constexpr uint32_t ComponentID()                                                                            \
    {                                                                                                                  \
        return id;                                                                                                     \
    }                                                                                                                  \
    uint32_t GetComponentID() const override                                                                           \
    {                                                                                                                  \
        return id;                                                                                                     \
    }                                                                                                                  \
    const char* GetTypeName() const override                                                                           \
    {                                                                                                                  \
        return typeName;                                                                                               \
    }
