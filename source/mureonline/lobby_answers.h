#pragma once
// Reading the lobby service's answers. Each reader takes the HTTP worker's response text, transfer flag and
// status and returns the result code with what the answer carried; only a 200 answer that is a JSON object
// is read, and members of the wrong type are not guessed at.

#include "mureonline/lobby_service.h"

#include <string>
#include <vector>

// The code is set only when valid (five digits or upper-case letters) and the result is Success.
JoinCodeResult ReadJoinCodeAnswer(const std::string& response, bool success, int32_t status, std::string& code);
// The host is set only for Success.
JoinCodeResult ReadResolveAnswer(const std::string& response, bool success, int32_t status, IPEndpoint& host);
// The region starts as "??"; games are listed once per host, in answer order.
JoinCodeResult ReadGroupGamesAnswer(const std::string& response, bool success, int32_t status, std::string& region,
                                    std::vector<GroupGame>& games);
JoinCodeResult ReadKeepAliveAnswer(const std::string& response, bool success, int32_t status);
