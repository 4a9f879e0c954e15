#pragma once
// The controller manager: owns the open game controllers and turns their state into input events. Created
// by the start-up and polled once per frame by the event pump.

class SdlControllerInputs
{
public:
    SdlControllerInputs();
    ~SdlControllerInputs();
    SdlControllerInputs(const SdlControllerInputs&) = delete;
    SdlControllerInputs& operator=(const SdlControllerInputs&) = delete;

    // A device was added, removed or remapped: look again at the next update.
    void RequestRescan();
    // Rescans when asked and polls every open controller.
    void Update();

private:
    bool mRescanPending = true;
};

namespace zarninternal
{
SdlControllerInputs* GetControllerInputs();
void SetControllerInputs(SdlControllerInputs* controllers);
} // namespace zarninternal
