#pragma once
#include <cstdint>

#include "bakkesmod/sdk_export.h"

// The frame's canvas, handed to drawables. Plugins copy it and never read it.
class PLUGINSDK_API CanvasWrapper {
public:
    explicit CanvasWrapper(std::uintptr_t address = 0) : address_(address) {}
    std::uintptr_t memory_address() const { return address_; }

private:
    std::uintptr_t address_;
};
