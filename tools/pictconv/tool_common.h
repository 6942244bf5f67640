// What pictconv's commands share: opening an input (a file, or "-" for
// standard input), loading the filter, the form of messages and the exit
// statuses.
#ifndef PICTFILTER_TOOLS_TOOL_COMMON_H
#define PICTFILTER_TOOLS_TOOL_COMMON_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "output_file.h"
#include "pictfilter/pictrender.h"

// The exit status of every command: every input converted; some input could
// not be read or converted (the others still were); a usage error (an
// unknown command or option, a missing or bad value).
constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A message on standard error, the same in every command:
// "pictconv COMMAND: FILE: reason".
void Complain(const char *command, const std::string &file, const std::string &reason);
// "pictconv COMMAND: message", for a message that already names its file
// ("FILE: reason") or concerns no file.
void Complain(const char *command, const std::string &message);

// "-" as an input FILE is standard input; as an output (render -o -) it is
// standard output.
inline bool IsStandardStream(const std::string &path) { return path == "-"; }

// The most standard input may hold unless --max-input says otherwise.
constexpr uint64_t kDefaultMaxInput = PICTRENDER_DEFAULT_MAX_INPUT;

// Bounds the copy of standard input (--max-input); call before any input
// is opened. The copy is bounded by the temporary folder's free space too.
void LimitStandardInput(uint64_t bytes);
// The limit set, for the render library's own reading of a stream.
uint64_t StandardInputLimit();

// The descriptor of standard input's copy (made at the first call), or -1
// with "-: reason".
int StandardInputCopy(std::string *error);

// Whether an input is read as a stream: standard input ("-"), a FIFO (such
// as <(...)), a character device or a socket.
bool IsReadAsStream(const std::string &path);

// The descriptor of a stream input's copy (made at its first call, bounded
// as standard input is), or -1 with "PATH: reason".
int StreamCopyOf(const std::string &path, std::string *error);

// An input open for reading, closed with it.
class InputFile {
public:
  explicit InputFile(int fd) : fd_(fd) {}
  ~InputFile();
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  int fd() const { return fd_; }
  uint64_t Size() const;

private:
  int fd_;
};

// Opens a regular file for reading. A stream ("-" is standard input, a
// FIFO) is read to its end at the first call into an unlinked temporary
// file, of which each call opens a handle of its own. Null with "FILE: reason".
std::unique_ptr<InputFile> OpenInputFile(const std::string &path, std::string *error);

// Opens an output for writing whole or not at all (pfout::OutputFile);
// "-" is standard output, written into as it comes. Null with "OUT: reason".
std::unique_ptr<pfout::OutputFile> OpenOutput(const std::string &path, const pfout::OutputOptions &options,
                                              std::string *error);

// Creates the folder `dir` and every missing folder above it. False with
// "DIR: reason" when that is impossible or `dir` is something else.
bool MakeFolders(const std::string &dir, std::string *error);

struct InputPicture {
  std::string path;
  std::unique_ptr<InputFile> file;
  int32_t fileId = 0;
  uint64_t size = 0;
};

// Opens `path` ("-" for standard input) and settles its file ID from `type` ("auto", "1510", "1506",
// "5004" or "5015"). False with a message naming the file.
bool OpenInputPicture(const std::string &path, const std::string &type, InputPicture *input, std::string *error);

// A byte count (--max-input, --memory): a whole number, with an optional
// K, M, G or T (powers of 1024; "K", "KB" and "KiB" alike). False when the
// text is none or it is 0.
bool ParseByteCount(const std::string &text, uint64_t *bytes);

// Takes argv[*i] when it is --max-input BYTES (or --max-input=BYTES),
// moving *i past its value: 0 when taken, -1 when it is another argument,
// else a usage error's status after reporting it.
int TakeMaxInput(int argc, char **argv, int *i, const char *command, const char *help);

// The value of --max-pixels: a whole number from 1 to 2^40. False when the
// text is not one.
bool ParseMaxPixels(const std::string &text, uint64_t *maxPixels);

// Whether `type` is a value --type takes: auto or one of the file IDs.
bool KnownFileType(const std::string &type);

// Flushes standard output. False, after printing "pictconv COMMAND:
// standard output: write failed: reason", when any write to it failed;
// when its reader has gone (a closed pipe), false without a word.
// `firstError` is the errno of an earlier failed write, when it is known.
bool StandardOutputWritten(const char *command, int firstError = 0);

// Prints "pictconv COMMAND: message" and where the help is, and returns 2.
int UsageError(const char *command, const std::string &message, const char *help);

// A file's name without its folder and extension ("picture" when nothing is
// left, "stdin" for standard input).
std::string FileStem(const std::string &path);

// True when both paths name one existing file (through links too).
bool SameFile(const std::string &a, const std::string &b);

// The arguments of a command that reads one FILE: --help, --type T (or
// --type=T), --max-input BYTES and the FILE itself. `own` sees every other option first, with
// the index of the argument: it answers 1 when it took the option (moving
// the index past any value it consumed), 0 when the option is not its own,
// or a usage error's status after reporting it (as UsageError does).
struct OneFileArguments {
  std::string path;
  std::string type = "auto";
};
// -1 to go on with the command; otherwise the status to exit with.
int ParseOneFileArguments(int argc, char **argv, const char *command, const char *help, OneFileArguments *args,
                          const std::function<int(int *index)> &own);

#endif
