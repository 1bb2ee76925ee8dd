#pragma once
#include <string>

// A fresh unguessable value for the authorise request's "state": 128 random
// bits as 32 lower-case hex digits.
std::string NewAuthState();
