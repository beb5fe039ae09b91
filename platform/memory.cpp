// The aligned allocator: plain heap memory with the alignment made by hand, so that it behaves the
// same on every system and its blocks go back to the same heap.
#include "platform/memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Platform {

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    const std::size_t a = alignment < 16 ? 16 : alignment;
    if (size == 0 || size > SIZE_MAX - a) return nullptr;
    void* heap = std::malloc(size + a);
    if (!heap) return nullptr;
    const std::uintptr_t result = (reinterpret_cast<std::uintptr_t>(heap) + a) & ~std::uintptr_t(a - 1);
    std::memcpy(reinterpret_cast<void*>(result - sizeof(void*)), &heap, sizeof(void*));
    return reinterpret_cast<void*>(result);
}

void aligned_free(void* pointer) {
    if (!pointer) return;
    void* heap;
    std::memcpy(&heap, static_cast<char*>(pointer) - sizeof(void*), sizeof(void*));
    std::free(heap);
}

} // namespace Platform
