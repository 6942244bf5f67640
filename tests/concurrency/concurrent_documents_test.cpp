// Many threads, each driving filter instances of its own through the host
// library over the corpus at once, get exactly the calls a single thread
// gets: the filter keeps no state outside its instances and the host
// library's shared parts (the loaded filter, the recorders' registry) hold
// up. The suite runs this under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "support/filter_fixture.h"

namespace {

struct Picture {
  std::string name;
  std::vector<uint8_t> bytes;
  int32_t fileId = 0;
};

std::vector<Picture> CorpusPictures() {
  std::vector<Picture> pictures;
  std::string dir = CorpusDir();
  DIR *d = dir.empty() ? nullptr : opendir(dir.c_str());
  if (!d) return pictures;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 5 || name.substr(name.size() - 5) != ".pict") continue;
    Picture p;
    p.name = name;
    std::string error;
    if (!pfhost::ReadWholeFile(dir + "/" + name, &p.bytes, &error)) continue;
    p.fileId = pfhost::DetectFileId(p.bytes);
    if (p.fileId != 0) pictures.push_back(std::move(p));
  }
  closedir(d);
  std::sort(pictures.begin(), pictures.end(), [](const Picture &a, const Picture &b) { return a.name < b.name; });
  return pictures;
}

// A digest of every call of the picture's trace, and of the pixels of each
// embedded bitmap it announces, decoded with a second instance.
uint64_t Digest(const Picture &picture) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const std::string &text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ '\n') * 1099511628211ull;
  };
  pfhost::MemoryFile file(picture.bytes);
  pfhost::Recorder recorder;
  recorder.keepEvents = false;
  std::vector<pfhost::Event> embeds;
  recorder.onEvent = [&](const pfhost::Event &e) {
    mix(e.Line());
    if (e.routine == SO_EMBED_BEGIN || e.routine == SO_EMBED_HEADER || e.routine == SO_EMBED_PLACE)
      embeds.push_back(e);
  };
  pfhost::RunOptions options;
  options.fileId = picture.fileId;
  options.inputSize = picture.bytes.size();
  pfhost::RunResult result = pfhost::RunDocument(Filter(), file.file(), &recorder, options);
  mix(pfhost::RunEndName(result.end));
  for (const pfhost::EmbeddedObject &object : pfhost::CollectEmbeddedObjects(embeds)) {
    if (object.tag != PF_EMBED_TAG_BITMAP && object.tag != PF_EMBED_TAG_PATTERN) continue;
    pfhost::DecodedBitmap bitmap;
    std::string error;
    if (!pfhost::DecodeEmbeddedBitmap(Filter(), file.file(), object, &bitmap, &error)) {
      mix(error);
      continue;
    }
    mix(std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height));
    mix(std::string(bitmap.rgba.begin(), bitmap.rgba.end()));
  }
  return hash;
}

TEST(ConcurrentDocuments, ThreadsGetTheSerialTraces) {
  std::vector<Picture> pictures = CorpusPictures();
  if (pictures.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  ASSERT_TRUE(Filter());

  std::vector<uint64_t> serial;
  for (const Picture &p : pictures) serial.push_back(Digest(p));

  // Each thread goes through the corpus twice, starting at a picture of its
  // own, so that different pictures are read side by side.
  const unsigned kThreads = 16;
  std::atomic<unsigned> mismatches{0};
  std::vector<std::string> wrong(kThreads);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t n = 0; n < 2 * pictures.size(); ++n) {
        size_t i = (t * 7 + n) % pictures.size();
        if (Digest(pictures[i]) != serial[i]) {
          mismatches++;
          wrong[t] = pictures[i].name;
        }
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0u);
  for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], "") << "thread " << t;
}

// Recorders made and dropped while other threads' recorders are busy are
// told apart: every call reaches the recorder of its own instance.
TEST(ConcurrentDocuments, RecordersComeAndGoWhileOthersRecord) {
  std::vector<Picture> pictures = CorpusPictures();
  if (pictures.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  const Picture &picture = pictures.front();
  uint64_t serialCalls = 0;
  {
    pfhost::MemoryFile file(picture.bytes);
    pfhost::Recorder recorder;
    recorder.keepEvents = false;
    pfhost::RunOptions options;
    options.fileId = picture.fileId;
    pfhost::RunDocument(Filter(), file.file(), &recorder, options);
    serialCalls = recorder.callCount;
  }
  ASSERT_GT(serialCalls, 0u);
  std::atomic<unsigned> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 40; ++round) {
        pfhost::MemoryFile file(picture.bytes);
        pfhost::Recorder recorder;
        recorder.keepEvents = false;
        pfhost::Recorder idle; // made and dropped around the others' calls
        pfhost::RunOptions options;
        options.fileId = picture.fileId;
        pfhost::RunDocument(Filter(), file.file(), &recorder, options);
        if (recorder.callCount != serialCalls || idle.callCount != 0) wrong++;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0u);
}

} // namespace
