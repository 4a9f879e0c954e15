// Apart from the other Steam questions: it needs the controller manager, and with it the game's input hooks,
// which a program asking only for the user's identity or language does not have.

#include "platform/steam/steam_client.h"
#include "zarn/controller_inputs.h"
#include "zarn/steam_queries.h"

const char* GetControllerTypeName(int32_t gamepadId)
{
    // Gamepad ids stand in for Steam Input handles; a controller Steam does not know keeps SDL's name.
    const int32_t inputType = gamepadId >= 0 ? steam::GetInputTypeForHandle(static_cast<uint64_t>(gamepadId)) : 0;
    if (const char* family = zarninternal::ControllerFamilyForInputType(inputType))
        return family;
    return zarn::GetGamepadName(gamepadId);
}
