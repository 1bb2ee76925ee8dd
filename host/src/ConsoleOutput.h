#pragma once
#include <string>

// The host console: one whole line to standard output, flushed, from any thread.
void PrintLine(const std::string& line);
