#pragma once
#include <cstdint>

#include "bakkesmod/sdk_export.h"

// The object a hooked game function was called on.
class PLUGINSDK_API ActorWrapper {
public:
    explicit ActorWrapper(std::uintptr_t address = 0) : address_(address) {}
    std::uintptr_t memory_address() const { return address_; }

private:
    std::uintptr_t address_;
};
