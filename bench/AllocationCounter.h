#pragma once
// Counts the heap allocations of the whole benchmark program: every form of
// global operator new, and ImGui's own allocator (which calls malloc).
#include <cstdint>

std::uint64_t HeapAllocations();
// Routes ImGui's allocations through the count; call before any ImGui context exists.
void CountImGuiAllocations();
