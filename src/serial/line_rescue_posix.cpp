#include "serial/line_rescue.h"
#include "serial/termios_native.h"
#include "serial/termios_rescue.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/ioctl.h>

namespace {

constexpr int kFree = -1;
constexpr int kFilling = -2;

// One open line: its descriptor (kFree when none) and the settings to give back. The settings
// are written before the descriptor is published and read only after it is.
struct Slot
{
    std::atomic<int> fd{kFree};
    TermiosNative::Saved saved{};
};

// The process's one record of open lines, here because a signal handler can reach nothing else.
std::array<Slot, 8> g_slots;

constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A stack of its own for the crash handler, so that a stack overflow still reaches it.
alignas(16) char g_crashStack[64 * 1024];

void onCrash(int signal)
{
    TermiosRescue::restoreAll();
    // Die of the same signal: by default action now, as the handler returns (a fault happens
    // again on return; a sent signal is pending until then).
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

void onExit()
{
    TermiosRescue::restoreAll();
}

} // namespace

namespace TermiosRescue {

int hold(int fd, const TermiosNative::Saved &saved)
{
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        int expected = kFree;
        if (g_slots[i].fd.compare_exchange_strong(expected, kFilling)) {
            g_slots[i].saved = saved;
            g_slots[i].fd.store(fd, std::memory_order_release);
            return int(i);
        }
    }
    return -1;
}

void release(int slot)
{
    if (slot >= 0 && std::size_t(slot) < g_slots.size())
        g_slots[std::size_t(slot)].fd.store(kFree, std::memory_order_release);
}

void restoreAll()
{
    for (Slot &slot : g_slots) {
        const int fd = slot.fd.load(std::memory_order_acquire);
        if (fd < 0)
            continue;
        int dtr = TIOCM_DTR;
        ::ioctl(fd, TIOCMBIC, &dtr);
        TermiosNative::restore(fd, slot.saved);
        ::ioctl(fd, TIOCNXCL);
    }
}

} // namespace TermiosRescue

namespace LineRescue {

void install()
{
    stack_t stack{};
    stack.ss_sp = g_crashStack;
    stack.ss_size = sizeof g_crashStack;
    const bool ownStack = ::sigaltstack(&stack, nullptr) == 0;

    struct sigaction crash = {};
    crash.sa_handler = onCrash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = ownStack ? SA_ONSTACK : 0;
    for (const int signal : kCrashSignals)
        ::sigaction(signal, &crash, nullptr);
    std::atexit(onExit);
}

} // namespace LineRescue
