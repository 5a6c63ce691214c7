#include "stop.hpp"

#include <cstdlib>
#include <new>

namespace inlayer {

namespace {

// Enough for the exception of a stop or of a failed allocation, with room
// to spare for the C library's own needs on the way out.
constexpr std::size_t RESERVE_SIZE = 16 * 1024;

void* reserve = nullptr;

void on_allocation_failure()
{
    release_memory_reserve();
    // Once: the allocation that failed is not tried again.
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

} // namespace

void stop(int status)
{
    release_memory_reserve();
    throw Stop(status);
}

bool hold_memory_reserve()
{
    if (reserve == nullptr)
        reserve = std::malloc(RESERVE_SIZE);
    if (reserve == nullptr)
        return false;
    std::set_new_handler(on_allocation_failure);
    return true;
}

void release_memory_reserve() noexcept
{
    std::free(reserve);
    reserve = nullptr;
}

} // namespace inlayer
