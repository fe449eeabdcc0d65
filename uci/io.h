// Line input and output of the protocol.
#pragma once
#include <string>

// Writes text and a line feed and flushes everything written so far.
void SendLine(const std::string& text);
// Writes text and a line feed without a flush of its own: the line leaves with the next
// SendLine (at once when standard output is a terminal). Used for the version and perft lines.
void WriteLineUnflushed(const std::string& text);
// Flushes whatever is buffered for standard output.
void FlushOutput();

// Blocks until a whole line is read; returns it trimmed of characters of code 32 or below.
// Returns false at the end of input (no further line will ever come).
bool ReadLine(std::string& line);
// True when a complete line is already buffered or can be read without blocking; never blocks.
// Also true at the end of input, so that the reader learns of it at once.
bool InputLineWaiting();

// Trims characters of code 32 or below at both ends.
std::string TrimBlanks(const std::string& text);
