#include "base/removal_on_signal.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace loquax {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSlots = 8;
constexpr size_t kPathMax = 8192;

enum : int { kFree, kFilling, kSet };

// The handler reads these, so they are fixed storage and lock-free atomics
// rather than anything that allocates or locks.
std::atomic<int> state[kSlots];
char paths[kSlots][kPathMax];

sigset_t caught_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

void on_signal(int sig) {
  int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (state[i].load() == kSet) ::unlink(paths[i]);
  }
  // Ended by the signal itself, once this handler returns and the signal,
  // held while it runs, comes through: the status a parent sees is the
  // signal's.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved;
}

void catch_signals() {
  struct sigaction ours = {};
  ours.sa_handler = on_signal;
  ours.sa_mask = caught_set();  // one handler at a time
  ours.sa_flags = SA_RESTART;
  for (int sig : kSignals) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL) ::sigaction(sig, &ours, nullptr);
  }
}

}  // namespace

int remove_on_signal(const std::string& path) {
  static std::once_flag caught;
  std::call_once(caught, catch_signals);
  if (path.size() >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!state[i].compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(paths[i], path.c_str(), path.size() + 1);
    state[i].store(kSet);
    return i;
  }
  return -1;
}

void cancel_removal(int slot) {
  if (slot >= 0 && slot < kSlots) state[slot].store(kFree);
}

SignalsHeld::SignalsHeld() {
  sigset_t set = caught_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace loquax
