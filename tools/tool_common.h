// What pictconv's commands share: opening an input, loading the filter.
#ifndef PICTFILTER_TOOLS_TOOL_COMMON_H
#define PICTFILTER_TOOLS_TOOL_COMMON_H

#include <memory>
#include <string>

#include "pfhost.h"

struct InputPicture {
  std::string path;
  std::unique_ptr<pfhost::DiskFile> disk;
  int32_t fileId = 0;
  uint64_t size = 0;
};

// Opens `path` and settles its file ID from `type` ("auto", "1510", "1506",
// "5004" or "5015"). False with a message naming the file.
bool OpenInputPicture(const std::string &path, const std::string &type, InputPicture *input, std::string *error);

// The filter library, loaded once per process.
std::shared_ptr<pfhost::FilterApi> LoadFilterOrExplain(std::string *error);

// Prints "pictconv COMMAND: message" and the help, and returns 2.
int UsageError(const char *command, const std::string &message, const char *help);

#endif
