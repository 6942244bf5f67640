// The names a folder holds, for the tests that check what a run of
// pictconv leaves behind.
#ifndef PICTFILTER_TESTS_TOOLS_FOLDER_ENTRIES_H
#define PICTFILTER_TESTS_TOOLS_FOLDER_ENTRIES_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

// Sorted, without "." and "..".
inline std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

#endif
