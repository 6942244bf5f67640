#include "tool_common.h"

#include <cstdio>
#include <mutex>

bool OpenInputPicture(const std::string &path, const std::string &type, InputPicture *input, std::string *error) {
  input->path = path;
  input->disk = pfhost::DiskFile::Open(path, error);
  if (!input->disk) return false;
  input->size = input->disk->Size();
  if (type == "auto") {
    input->fileId = pfhost::DetectFileId(input->disk->file());
    if (input->fileId == 0) {
      *error = path + ": not a QuickDraw picture (no version 1 or 2 signature at byte 10, 522 or 650)";
      return false;
    }
    return true;
  }
  if (type == "1510" || type == "1506" || type == "5004" || type == "5015") {
    input->fileId = std::stoi(type);
    return true;
  }
  *error = "unknown --type '" + type + "' (use auto, 1510, 1506, 5004 or 5015)";
  return false;
}

std::shared_ptr<pfhost::FilterApi> LoadFilterOrExplain(std::string *error) {
  static std::mutex lock;
  static std::shared_ptr<pfhost::FilterApi> api;
  std::lock_guard<std::mutex> hold(lock);
  if (!api) api = pfhost::LoadFilter(pfhost::DefaultFilterPath(), error);
  return api;
}

int UsageError(const char *command, const std::string &message, const char *help) {
  std::fprintf(stderr, "pictconv %s: %s\n\n%s", command, message.c_str(), help);
  return 2;
}
