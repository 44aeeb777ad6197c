// Files removed when SIGTERM, SIGINT or SIGHUP ends the process, so that a
// run stopped by cron's timeout, by systemd or by a closed terminal leaves
// no new file half written behind it.
#pragma once

#include <signal.h>

#include <string>

namespace loquax {

// Registers path for removal should one of those signals end the process,
// which then ends by the signal as it would have. The signals are caught
// from the first registration on where their action is the default one: a
// signal ignored (under nohup, say) stays ignored. A slot for
// cancel_removal(), or -1 when every slot is taken or path is too long.
int remove_on_signal(const std::string& path);

// Forgets the registration of a slot that remove_on_signal() gave; -1 is
// none.
void cancel_removal(int slot);

// Holds those signals back on this thread while it lives, for writing that
// must not stop half done; one that came meanwhile ends the process when
// the object goes.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace loquax
