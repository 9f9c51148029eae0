// Every signal's action and the blocked set, put back when a test ends.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace testing_support {

class SignalState {
  public:
    // sigaction fails for numbers the system keeps to itself; the result is ignored here and in
    // the destructor.
    SignalState() {
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            ::sigaction(signal_number, nullptr, &actions_[signal_number]);
        }
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
    }
    // Must run on the constructing thread, since pthread_sigmask touches only the caller's mask.
    // Actions come back first, so a signal let through meets its restored action.
    ~SignalState() {
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            ::sigaction(signal_number, &actions_[signal_number], nullptr);
        }
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }
    SignalState(const SignalState&) = delete;
    SignalState& operator=(const SignalState&) = delete;

  private:
    struct sigaction actions_[NSIG] {};
    sigset_t mask_{};
};

}  // namespace testing_support
