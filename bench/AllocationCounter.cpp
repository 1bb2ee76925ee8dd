/*
 * Replaces the global operator new and delete so that each allocation through them, and through
 * ImGui once CountImGuiAllocations has run, adds one to a relaxed counter that HeapAllocations
 * reads. Blocks come from malloc or aligned_alloc, and every delete form passes them to free.
 * Frees are not counted, so a caller compares two readings of HeapAllocations to learn how many
 * allocations came between them.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <imgui.h>

namespace {

std::atomic<std::uint64_t> allocations{0};

void* Allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request takes one byte, so operator new still returns a distinct pointer that is
    // not null.
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded != 0 ? rounded : align)) return block;
    throw std::bad_alloc();
}

void* ImGuiAlloc(std::size_t size, void*) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

void ImGuiFree(void* block, void*) { std::free(block); }

}  // namespace

std::uint64_t HeapAllocations() { return allocations.load(std::memory_order_relaxed); }

void CountImGuiAllocations() { ImGui::SetAllocatorFunctions(ImGuiAlloc, ImGuiFree); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Reuses the throwing path and turns its bad_alloc into a null return, so the count is still
// taken.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }

// Each form uses free, which releases the blocks of both malloc and aligned_alloc; the size and
// alignment arguments are not needed.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
