// A render job in a process of its own, for a time limit: a job inside the
// process could not be stopped safely halfway (the filter, cairo and the
// font library keep state a stopped thread would leave locked), so with
// --timeout each job is a pictconv render of its one input, ended when its
// time is up.
#ifndef PICTFILTER_TOOLS_PICTCONV_JOB_PROCESS_H
#define PICTFILTER_TOOLS_PICTCONV_JOB_PROCESS_H

#include <string>
#include <vector>

#include "render_job.h"

namespace pictconv {

struct ChildJob {
  // The child's options that every job shares (format, scale, ...).
  std::vector<std::string> options;
  double timeout = 0; // seconds
  // The standard input copy's descriptor, for an input "-"; else -1.
  int standardInput = -1;
};

// Runs `job` as `pictconv render` in a child process that reports on a
// manifest line of its own (`line`, empty when it gave none), within the
// reservation already taken for the job (`reserved` bytes, 0: none). The
// child writes its own messages; a job stopped for its time is failed with
// that reason.
JobResult RunJobInChild(const Job &job, const ChildJob &how, uint64_t reserved, std::string *line);

// The environment variable that tells a job's process the batch's process
// ID.
constexpr const char kJobParentVariable[] = "PICTCONV_BATCH_PID";

// In a job's process: arranges for it to end when the batch that started
// it ends. False when that has already happened. True, doing nothing, in
// any other process.
bool EndWithTheBatch();

} // namespace pictconv

#endif
