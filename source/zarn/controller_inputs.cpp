#include "zarn/controller_inputs.h"

namespace
{
SdlControllerInputs* sControllerInputs = nullptr;
}

// No controller is opened yet: the manager only keeps its place in the start-up, the pump and the shutdown.
SdlControllerInputs::SdlControllerInputs() = default;
SdlControllerInputs::~SdlControllerInputs() = default;

void SdlControllerInputs::RequestRescan()
{
    mRescanPending = true;
}

void SdlControllerInputs::Update()
{
    mRescanPending = false;
}

namespace zarninternal
{

SdlControllerInputs* GetControllerInputs()
{
    return sControllerInputs;
}

void SetControllerInputs(SdlControllerInputs* controllers)
{
    sControllerInputs = controllers;
}

} // namespace zarninternal
