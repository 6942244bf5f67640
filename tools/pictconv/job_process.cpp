/*
 * Runs one render job as a child `pictconv render` and turns the way it ended into a JobResult.
 * The parent builds the arguments and environment, spawns the child with a pipe on descriptor 3,
 * and collects the manifest line from it until the pipe closes or the deadline passes. The child
 * is then reaped, after SIGTERM and if need be SIGKILL when it ran out of time. On the child's
 * side, EndWithTheBatch reads the environment variable set here and ties its life to the parent's.
 */
#include "job_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tool_common.h"

extern char **environ;

namespace pictconv {

namespace {

std::string SelfPath() {
  static const std::string path = [] {
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("pictconv");
  }();
  return path;
}

// Waits for the child, up to `milliseconds` (-1: for ever); true once it
// has ended and been reaped.
bool Reap(pid_t pid, int *status, int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pid_t done = waitpid(pid, status, milliseconds < 0 ? 0 : WNOHANG);
    if (done == pid) return true;
    // An error other than an interruption leaves nothing to wait for, so it counts as ended.
    if (done < 0 && errno != EINTR) return true;
    if (milliseconds >= 0 && std::chrono::steady_clock::now() >= until) return false;
    if (milliseconds >= 0) usleep(2000);
  }
}

} // namespace

bool EndWithTheBatch() {
  const char *parent = std::getenv(kJobParentVariable);
  if (!parent) return true;
  // Asked to end (as an interruption: its temporary file goes) when the
  // batch that started it ends, even by SIGKILL.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died before prctl took effect, and then no signal would come; by now the
  // parent process ID has changed, which this comparison catches.
  return std::to_string(getppid()) == parent;
}

JobResult RunJobInChild(const Job &job, const ChildJob &how, uint64_t reserved, std::string *line) {
  auto start = std::chrono::steady_clock::now();
  JobResult result;
  line->clear();
  std::vector<std::string> args = {SelfPath(), "render"};
  args.insert(args.end(), how.options.begin(), how.options.end());
  if (reserved) args.insert(args.end(), {"--memory", std::to_string(reserved)});
  if (job.resource >= 0) args.insert(args.end(), {"--resource-index", std::to_string(job.resource)});
  // Descriptor 3 is the pipe's write end, put there by the file actions below. The "--" keeps an
  // input whose name starts with a dash from being read as an option.
  args.insert(args.end(), {"--manifest", "/dev/fd/3", "-o", job.output, "--", job.input});
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  // Close-on-exec keeps children spawned by other threads from inheriting the write end, which
  // would hold off the end of file here. The copy made by dup2 does not have the flag, so this
  // child keeps it.
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = job.input + ": cannot start its job: " + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, report[1], 3);
  if (IsStandardStream(job.input) && how.standardInput >= 0) {
    // The offset is shared through the descriptor, so an earlier reader would have left it further
    // on.
    lseek(how.standardInput, 0, SEEK_SET);
    posix_spawn_file_actions_adddup2(&files, how.standardInput, 0);
  } else {
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  }
  // The child takes its interruptions itself, not blocked as in this
  // process's threads.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  // The child learns who started it, to end when this process does.
  std::vector<std::string> variables = {std::string(kJobParentVariable) + "=" + std::to_string(getpid())};
  // An inherited value is dropped so that only this process's ID is seen. The test for '=' keeps
  // longer names that merely start the same way.
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, kJobParentVariable, std::strlen(kJobParentVariable)) != 0 ||
        (*e)[std::strlen(kJobParentVariable)] != '=')
      variables.push_back(*e);
  std::vector<char *> env;
  for (std::string &v : variables) env.push_back(v.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  // While the parent held its own write end, the read below would never see the end of file.
  close(report[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    close(report[0]);
    result.error = job.input + ": cannot start its job: " + std::strerror(spawned);
    return result;
  }
  pfout::ForwardInterruptions(pid);

  // The child's report until it ends or its time is up.
  auto deadline = start + std::chrono::duration<double>(how.timeout);
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p = {report[0], POLLIN, 0};
    // `left` is cut to whole milliseconds, so one is added: with 1.7 ms left the wait is 2 ms, not
    // 1. The cap keeps the value within an int; a longer timeout just goes round the loop again.
    int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000000000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; // the child closed its end: it is ending
    line->append(buffer, static_cast<size_t>(n));
  }
  close(report[0]);
  int status = 0;
  if (timedOut) {
    // Asked first, so that it removes a temporary file of its own; then
    // ended.
    kill(pid, SIGTERM);
    if (!Reap(pid, &status, 2000)) {
      kill(pid, SIGKILL);
      Reap(pid, &status, -1);
    }
    line->clear();
  } else {
    Reap(pid, &status, -1);
  }
  pfout::StopForwardingInterruptions(pid);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (timedOut) {
    char limit[32];
    snprintf(limit, sizeof limit, "%g", how.timeout);
    result.error = job.input + ": stopped after " + limit + " seconds (--timeout); nothing written";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.ok = true;
  } else if (WIFSIGNALED(status)) {
    result.error = job.input + ": its job ended with signal " + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")";
    line->clear();
  } else {
    // The child said why itself.
    result.reported = true;
  }
  // A line without its newline was cut short, so it is dropped rather than passed on in part.
  if (line->empty() || line->back() != '\n') line->clear();
  return result;
}

} // namespace pictconv
