// Shared by the tests that drive the loaded filter through the host library.
#ifndef PICTFILTER_TESTS_SUPPORT_FILTER_FIXTURE_H
#define PICTFILTER_TESTS_SUPPORT_FILTER_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"

// The filter library, loaded once for the whole test run.
inline std::shared_ptr<pfhost::FilterApi> Filter() {
  static std::shared_ptr<pfhost::FilterApi> api = [] {
    std::string error;
    auto loaded = pfhost::LoadFilter(pfhost::DefaultFilterPath(), &error);
    if (!loaded) ADD_FAILURE() << error;
    return loaded;
  }();
  return api;
}

// Reads a whole document from memory and returns the recorded events.
struct TraceRun {
  std::unique_ptr<pfhost::Recorder> recorder = std::make_unique<pfhost::Recorder>();
  pfhost::RunResult result;
  std::vector<std::string> Lines() const { return recorder->Lines(); }
  const std::vector<pfhost::Event> &Events() const { return recorder->events; }
};

inline TraceRun RunBytes(const std::vector<uint8_t> &bytes, int32_t fileId,
                         const pfhost::RunOptions &base = pfhost::RunOptions()) {
  TraceRun run;
  pfhost::MemoryFile file(bytes);
  pfhost::RunOptions options = base;
  options.fileId = fileId;
  options.inputSize = bytes.size();
  run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
  return run;
}

// A document over bytes in memory, opened with a file ID and its section
// started, for tests that pace the reads themselves. Its recorder answers
// every break with 1 (pause) unless `pause` is false. `ready` says whether
// the instance, the reader and the open all succeeded.
struct OpenedDocument {
  pfhost::MemoryFile file;
  pfhost::Recorder recorder;
  pfhost::Document doc;
  bool ready = false;

  OpenedDocument(std::vector<uint8_t> bytes, int32_t fileId, bool pause = true)
      : file(std::move(bytes)), doc(Filter(), file.file(), &recorder) {
    if (pause) recorder.breakRule = [](int32_t, uint64_t) { return 1; };
    ready = doc.Start() && doc.Open(fileId) == PF_OPEN_OK;
    if (ready) doc.Section();
  }
};

// Where the shared corpus of pictures made by other programs lies; empty when
// it is absent.
inline std::string CorpusDir() {
#ifdef PF_CORPUS_DIR
  return PF_CORPUS_DIR;
#else
  return {};
#endif
}

// Why a test of the corpus is skipped, the same words in every one.
inline std::string CorpusAbsent() {
  return "the shared corpus is absent (it is read from ../shared/corpus beside the checkout: " +
         (CorpusDir().empty() ? std::string("none configured") : CorpusDir()) + ")";
}

#endif
