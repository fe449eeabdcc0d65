// The command dispatcher, the options and the parameter helpers.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t HashSizes[14] = {0, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

void ExecuteCommand(const std::string& line);
// The first word after the first occurrence of keyword, or empty.
void TokenAfterKeyword(const std::string& line, const std::string& keyword, std::string& token);
// The decimal value of that word; 0 when missing or not a number. Saturates at the 32-bit range.
int32_t IntAfterKeyword(const std::string& line, const std::string& keyword);
int32_t RoundHashSize(int32_t n);
// Reads text as a decimal integer (optional sign), saturating at the 32-bit range; false when
// the text is not a decimal integer.
bool ParseDecimal(const std::string& text, int32_t& value);
