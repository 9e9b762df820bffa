// The processes that printer destinations run (a printer command, the print
// helper): one class from the start to the reaping, and the small pieces
// about their pipes that both share.
#ifndef THORNKEEPER_DESTINATIONS_CHILD_PROCESS_H_
#define THORNKEEPER_DESTINATIONS_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tk {

// Closes `fd` if it is open and marks it closed (-1).
void closeFd(int& fd);

// Makes writes and reads on `fd` give way instead of waiting.
void setNonBlocking(int fd);

class ChildProcess {
 public:
  // How to start one.
  struct Plan {
    std::string program;            // the file to run
    std::vector<std::string> argv;  // its words, its name first
    // Its environment; null: the program's own.
    const std::vector<std::string>* environment = nullptr;
    // Descriptors it gets: {ours, its number there}.
    std::vector<std::pair<int, int>> descriptors;
    // Where its standard error goes (-1: nowhere). Its standard output goes
    // nowhere: nothing it writes may land on the screen.
    int errors = -1;
    // A process group of its own, every signal at its default and none
    // blocked; else only SIGPIPE and SIGXFSZ, which the program ignores,
    // go back to their defaults.
    bool apart = false;
  };

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  // A process still running is left to end by itself (leave()).
  ~ChildProcess() { leave(); }

  // 0 once started; else the error number of why it could not be (the file
  // missing, not runnable, not a program).
  int start(const Plan& plan);
  // Started and not yet reaped.
  bool running() const { return pid_ >= 0; }
  // True once it has ended (or when none runs); it is not reaped yet.
  bool ended() const;
  // Reaps it, waiting for its end: call once ended(), or after SIGKILL.
  // Gives its wait status; -1 when none runs.
  int reap() noexcept;
  void signal(int sig) const noexcept;
  // Readable once it has ended, for the one wait; -1 where the system has
  // none, and then it is looked at on each wake-up instead.
  int endFd() const { return endFd_; }
  // Waits at most `ms` for its end; true once it has ended.
  bool waitForEnd(int ms) const noexcept;
  // No longer waited for: reaped as soon as it ends, never a zombie.
  void leave() noexcept;

 private:
  void forget() noexcept;

  pid_t pid_ = -1;
  int endFd_ = -1;
};

}  // namespace tk

#endif  // THORNKEEPER_DESTINATIONS_CHILD_PROCESS_H_
