// Time allocation of "go" and the checks made while a search runs.
#pragma once
#include <string>

// The "go " branch of the dispatcher: computes the limits, then runs the search.
void GoCommand(const std::string& line);
// Sets Game.PollInterval from Game.TimeLimit.
void SetPollInterval();
