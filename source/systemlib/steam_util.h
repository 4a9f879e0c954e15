#pragma once
// Two questions about the Steam environment, asked of the Steam client's utilities. Both are false while
// the client is not running. Main thread only.

namespace SteamUtil
{
// Steam runs in Big Picture mode: start-up then forces full screen.
bool IsBigPictureMode();
bool IsSteamDeck();
} // namespace SteamUtil
