#include "stop.hpp"

#include <cstdlib>
#include <new>

namespace dotweave {

namespace {

// Room for a few exception objects with their headers (a Stop or a
// std::bad_alloc takes well under 200 bytes).
constexpr std::size_t reserve_size = 4096;

void* reserve = nullptr;
bool in_run = false;
std::new_handler previous_handler = nullptr;

// Sets the reserve block free, if it is held.
void release_stop_reserve() noexcept
{
    std::free(reserve);
    reserve = nullptr;
}

// Called by operator new when malloc has failed: makes room for the
// exception object, then fails the allocation.  (A nothrow new returns null
// after this, as it would have.)
void on_allocation_failure()
{
    release_stop_reserve();
    throw std::bad_alloc();
}

} // namespace

StopReserve::StopReserve() noexcept
{
    in_run = true;
    reserve = std::malloc(reserve_size);
    previous_handler = std::set_new_handler(on_allocation_failure);
}

StopReserve::~StopReserve()
{
    std::set_new_handler(previous_handler);
    previous_handler = nullptr;
    release_stop_reserve();
    in_run = false;
}

bool StopReserve::held() const noexcept
{
    return reserve != nullptr;
}

void StopReserve::renew() noexcept
{
    if (in_run && reserve == nullptr)
        reserve = std::malloc(reserve_size);
}

void stop_run(int status)
{
    release_stop_reserve();
    throw Stop(status);
}

} // namespace dotweave
