#pragma once

#include <sys/mman.h>

#include <cstddef>

namespace pavex {

/// Memory taken straight from the system and given back to it whole when let go of, so that what a failure still has
/// to do finds room where memory has run out. Memory let go of through the C library may stay with it, in a heap that
/// the thread which needs it next doesn't take from. Nothing of it is touched: it takes no memory that is in use.
class MemoryHeldBack {
public:
    explicit MemoryHeldBack(std::size_t size)
        : size_(size), held_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    MemoryHeldBack(const MemoryHeldBack&) = delete;
    MemoryHeldBack& operator=(const MemoryHeldBack&) = delete;
    ~MemoryHeldBack() { let_go(); }

    /// Whether the system gave it.
    bool is_held() const { return held_ != MAP_FAILED; }

    void let_go() {
        if (is_held()) ::munmap(held_, size_);
        held_ = MAP_FAILED;
    }

private:
    std::size_t size_;
    void* held_;
};

}  // namespace pavex
