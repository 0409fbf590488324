// Numbers and text as the hosts read them from a command line and print them: strict
// parsing (the whole text, finite, in range) and output that is the same bytes from every
// C library, so that a run's report can be compared between Linux and Windows.
#pragma once

#include <cstdint>
#include <string>

bool ParseUInt(const std::string& text, uint32_t* value);
bool ParseUInt64(const std::string& text, uint64_t* value);
bool ParseDouble(const std::string& text, double* value);
// "WxH", each side 1..16384.
bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height);

// Fixed precision and hand-written special values.
std::string Fixed(double value);
// As a person writes it: Fixed without the trailing zeros ("999", "0.99", "1.5").
std::string Short(double value);
// Plug-in text goes to a terminal or a file: kept on one line and printable.
std::string Printable(const std::string& text);
