// A file-size limit (as `ulimit -f` sets it) for the span of a test, with
// the signal it sends ignored as the programs ignore it: a write past the
// limit fails with EFBIG, as on a full disk.
#ifndef THORNKEEPER_TESTING_FILE_SIZE_LIMIT_H_
#define THORNKEEPER_TESTING_FILE_SIZE_LIMIT_H_

#include <signal.h>
#include <sys/resource.h>

namespace tk {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit holds; a test must not go on without it.
  bool set() const { return set_; }
  // Back to the limit and the handler there were; once is enough.
  void lift() {
    if (lifted_) return;
    lifted_ = true;
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  struct rlimit before_ {};
  sighandler_t oldHandler_ = SIG_DFL;
  bool set_ = false;
  bool lifted_ = false;
};

}  // namespace tk

#endif  // THORNKEEPER_TESTING_FILE_SIZE_LIMIT_H_
