#include "fault_guard.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace dotweave {

namespace {

// The handler may only touch lock-free atomics.
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

struct Slot {
    std::atomic<std::uintptr_t> begin{0}; // 0: free
    std::atomic<std::uintptr_t> end{0};   // one past the last mapped page
    std::atomic<bool> faulted{false};
};

// A few mappings at a time are plenty: the converter has one input.
std::array<Slot, 4> slots;

struct sigaction previous_action {};
bool installed = false;
// sysconf is not async-signal-safe: the handler reads the page size here.
std::atomic<std::uintptr_t> page_size{4096};

// Hands a SIGBUS that is not ours to whoever would have had it.
void pass_on(int sig, siginfo_t* info, void* context)
{
    if ((previous_action.sa_flags & SA_SIGINFO) != 0) {
        if (previous_action.sa_sigaction != nullptr)
            previous_action.sa_sigaction(sig, info, context);
        return;
    }
    if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(sig);
        return;
    }
    // An ignored SIGBUS stays ignored when another process sent it; one
    // from a bad access cannot be ignored (the kernel does not let it be).
    if (previous_action.sa_handler == SIG_IGN && info->si_code <= 0)
        return;
    // The default action: it takes effect when this handler returns and
    // the signal is unblocked.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    raise(SIGBUS);
}

void on_sigbus(int sig, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load();
        const std::uintptr_t end = slot.end.load();
        if (begin == 0 || address < begin || address >= end)
            continue;
        // Zero pages over the faulting page and everything after it: the
        // access that faulted runs again and reads 0, and so does every
        // later read of the vanished part, without another signal.
        const std::uintptr_t page = address & ~(page_size.load() - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED)
            break;
        slot.faulted.store(true);
        return;
    }
    pass_on(sig, info, context);
}

bool install_handler() noexcept
{
    if (installed)
        return true;
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    page_size.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)));
    if (sigaction(SIGBUS, &action, &previous_action) != 0)
        return false;
    installed = true;
    return true;
}

} // namespace

int fault_guard_watch(const void* begin, std::size_t size) noexcept
{
    if (begin == nullptr || size == 0 || !install_handler())
        return -1;
    const std::uintptr_t page = page_size.load();
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t end = first + (size + page - 1) / page * page;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        if (slot.begin.load() != 0)
            continue;
        slot.faulted.store(false);
        slot.end.store(end);
        slot.begin.store(first); // last: the slot is live from here on
        return static_cast<int>(i);
    }
    return -1;
}

void fault_guard_release(int slot) noexcept
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size())
        return;
    slots[static_cast<std::size_t>(slot)].begin.store(0);
    slots[static_cast<std::size_t>(slot)].end.store(0);
}

const std::atomic<bool>* fault_guard_flag(int slot) noexcept
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size())
        return nullptr;
    return &slots[static_cast<std::size_t>(slot)].faulted;
}

} // namespace dotweave
