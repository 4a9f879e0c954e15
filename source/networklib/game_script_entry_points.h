#pragma once
// The global functions of the game scripts through which the network game reports to them. Each is called on
// the main thread through the simulation's CallLua, only while the game has a simulation; a failing call is
// reported there and its caller goes on with its neutral branch. What they do belongs to the scripts.

class cSimulation;

namespace GameScript
{
// No arguments or results; once a frame of a network game.
inline constexpr const char* kOnNetworkUpdate = "OnNetworkUpdate";
// No arguments; a boolean. Then no arguments or results.
inline constexpr const char* kIsReadyForInvite = "IsReadyForInvite";
inline constexpr const char* kJoiningInvite = "JoiningInvite";
// ok, location, activity, frenzy, progress.
inline constexpr const char* kGetRichPresenceDetails = "GetRichPresenceDetails";
// The entity's GUID.
inline constexpr const char* kOnPlayerEntered = "OnPlayerEntered";
inline constexpr const char* kLocalPlayerChangedInputID = "LocalPlayerChangedInputID";
// The entity's GUID and the PlayerID.
inline constexpr const char* kSpawnLocalPlayerFromSim = "SpawnLocalPlayerFromSim";
inline constexpr const char* kRemoveLocalPlayerFromSim = "RemoveLocalPlayerFromSim";
// An array of circles.
inline constexpr const char* kOnSoleOccupantsReceivedOnClient = "OnSoleOccupantsReceivedOnClient";
// The message, and the player's name when there is one.
inline constexpr const char* kOnHostNotification = "OnHostNotification";
// ClientID, name, text, isWhisper.
inline constexpr const char* kOnChatMessage = "OnChatMessage";
// The console line.
inline constexpr const char* kExecuteConsoleCommand = "ExecuteConsoleCommand";
// No arguments or results; after a world reset the scripts asked for.
inline constexpr const char* kWorldResetFromSim = "WorldResetFromSim";
// Mode, run parameters, quest parameters.
inline constexpr const char* kOnNetworkClientStartRun = "OnNetworkClientStartRun";
// PlayerID and three strings; a boolean, then none.
inline constexpr const char* kOnValidateQuestCompleted = "OnValidateQuestCompleted";
inline constexpr const char* kOnHostQuestCompleted = "OnHostQuestCompleted";
// Per system event.
inline constexpr const char* kOnNetworkDisconnect = "OnNetworkDisconnect";
inline constexpr const char* kOnPlayerLeave = "OnPlayerLeave";
inline constexpr const char* kOnNetworkInviteDisabled = "OnNetworkInviteDisabled";
inline constexpr const char* kOnPushPopupDialog = "OnPushPopupDialog";
// PlayerID, fromNetwork, flags; fromNetwork.
inline constexpr const char* kOnNetworkPlayerDataChanged = "OnNetworkPlayerDataChanged";
inline constexpr const char* kOnNetworkWorldDataChanged = "OnNetworkWorldDataChanged";
// The request's fields; the placed EntityID, success. Then the result's fields.
inline constexpr const char* kOnTownPropPlaceRequest = "OnTownPropPlaceRequest";
inline constexpr const char* kOnTownPropRemoveRequest = "OnTownPropRemoveRequest";
inline constexpr const char* kOnTownPropPlaceResult = "OnTownPropPlaceResult";
inline constexpr const char* kOnTownPropRemoveResult = "OnTownPropRemoveResult";
// Followed by the event type's name; the handler's integer goes to the creating machine.
inline constexpr const char* kHandleNetEventPrefix = "HandleNetEvent";
} // namespace GameScript

// Calls the scripts' global function of that name with no arguments and no results. A script that does not
// define it is left alone; false then, and when the call failed (reported by the simulation).
bool CallGameScript(cSimulation& simulation, const char* name);
