// Runs a program as a user would, as a child process: its standard output
// goes where the test says (a file, a device, a FIFO), its standard error is
// kept, and the end gives its exit status or signal and its peak memory.
#ifndef PICTFILTER_TESTS_SUPPORT_CHILD_PROCESS_H
#define PICTFILTER_TESTS_SUPPORT_CHILD_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ChildEnd {
  bool exited = false;
  int exitCode = -1;
  bool signaled = false;
  int signal = 0;
  long peakRssKb = 0; // ru_maxrss of the child
  std::string err;    // its standard error
};

class Child {
public:
  // Starts `argv` with its standard output written to `stdoutPath` (opened
  // for writing, truncated when it is a regular file) and standard input
  // from /dev/null.
  Child(const std::vector<std::string> &argv, const std::string &stdoutPath) {
    char pattern[] = "/tmp/pictfilter-child-err-XXXXXX";
    int errFd = mkstemp(pattern);
    errPath_ = pattern;
    pid_ = fork();
    if (pid_ == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(errFd, 2);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(errFd);
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (!errPath_.empty()) unlink(errPath_.c_str());
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  pid_t pid() const { return pid_; }
  // True once the child has ended (it is not reaped: Wait still tells how).
  bool Ended() const {
    if (waited_) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
  }

  ChildEnd Wait() {
    if (waited_) return end_;
    int status = 0;
    struct rusage usage {};
    while (wait4(pid_, &status, 0, &usage) < 0) {
    }
    waited_ = true;
    end_.exited = WIFEXITED(status);
    end_.exitCode = end_.exited ? WEXITSTATUS(status) : -1;
    end_.signaled = WIFSIGNALED(status);
    end_.signal = end_.signaled ? WTERMSIG(status) : 0;
    end_.peakRssKb = usage.ru_maxrss;
    std::ifstream in(errPath_);
    std::stringstream text;
    text << in.rdbuf();
    end_.err = text.str();
    return end_;
  }

private:
  pid_t pid_ = -1;
  bool waited_ = false;
  ChildEnd end_;
  std::string errPath_;
};

#if defined(__SANITIZE_ADDRESS__)
#define PF_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PF_UNDER_ASAN 1
#endif
#endif

// An environment variable set while it lives (children inherit it), then
// put back as it was.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::string &value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    saved_ = old ? old : "";
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), saved_.c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  std::string name_;
  bool had_ = false;
  std::string saved_;
};

// While it lives, children started under AddressSanitizer get a small
// quarantine: the sanitizer holds freed memory (256 MB unless told
// otherwise) to catch late uses, so without this a child's peak would be the
// sanitizer's and not the program's own.
class SmallSanitizerQuarantine {
public:
  SmallSanitizerQuarantine() {}
  ~SmallSanitizerQuarantine() {}
  SmallSanitizerQuarantine(const SmallSanitizerQuarantine &) = delete;
  SmallSanitizerQuarantine &operator=(const SmallSanitizerQuarantine &) = delete;

private:
#ifdef PF_UNDER_ASAN
  static std::string With(const char *options) {
    std::string s = options ? options : "";
    return s + (s.empty() ? "" : ":") + "quarantine_size_mb=1";
  }
  ScopedEnv options_{"ASAN_OPTIONS", With(std::getenv("ASAN_OPTIONS"))};
#endif
};

inline ChildEnd RunChild(const std::vector<std::string> &argv, const std::string &stdoutPath = "/dev/null") {
  Child child(argv, stdoutPath);
  return child.Wait();
}

#endif
