// The "info" lines of a running search.
#pragma once
#include <cstdint>
#include <string>

#include "search/records.h"

// Kinds of report line.
constexpr int32_t ReportFull = 0;       // depth, score, time, nodes, speed and the line
constexpr int32_t ReportDepth = 1;      // depth only, at the start of a root search
constexpr int32_t ReportIteration = 2;  // depth, time, nodes and speed after an iteration
constexpr int32_t ReportLowerBound = 3; // a root search that failed high

// No report is written while a search is younger than this.
constexpr uint32_t QuietStartMs = 250;

// Text of a line: " move" for each move; a move code of 0 ends the line early and shortens
// pv[0] to the moves before it.
void PvToText(TPv& pv, std::string& text);
// Writes at most one line. now is the caller's clock reading; the node count is that of
// every configured thread. Main thread only.
void PrintSearchInfo(int32_t depth, int32_t score, const TPv& pv, uint32_t now, int32_t mode);
