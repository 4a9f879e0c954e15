#pragma once
// The face of a component whose state replicates: the network entity manager writes and reads it through
// these operations, for the components whose replicated flag is set.

#include "simlib/component.h"

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

class cNetworkedComponent : public cComponent
{
public:
    cNetworkedComponent* GetNetworkedComponent() override { return this; }

    virtual void Serialize(zarn::BitStreamWriter& writer) = 0;
    // False when a field cannot be read (after LogDeserializeError).
    virtual bool Deserialize(zarn::BitStreamReader& reader) = 0;
    virtual void NetworkHook() {}

    bool IsReplicated() const { return mReplicated; }
    void SetReplicated(bool replicated) { mReplicated = replicated; }

private:
    bool mReplicated = true;
};
