// An instance of the static build with a reader over a memory file and a
// counting SoAbort, for tests of the reader and the checkpoint entry points.
#ifndef PICTFILTER_TESTS_SUPPORT_READER_FIXTURE_H
#define PICTFILTER_TESTS_SUPPORT_READER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "interface/instance.h"
#include "pfhost.h"
#include "pictfilter/kelvutil.h"
#include "reader/reader.h"

class ReaderTest : public ::testing::Test {
protected:
  static int32_t CountAbort(int32_t code, uint32_t user1, uint32_t) {
    if (code == SO_ABORT_DATA_END) reinterpret_cast<ReaderTest *>(Registry()[user1])->aborts++;
    return 0;
  }
  static std::vector<void *> &Registry() {
    static std::vector<void *> registry(1, nullptr);
    return registry;
  }

  // A reader over `bytes`; the default 2048-byte buffer unless `kib` is set.
  void Open(std::vector<uint8_t> bytes, bool with64 = true) {
    file = std::make_unique<pfhost::MemoryFile>(std::move(bytes), with64);
    inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    VwLocalUp(file->file(), &reader, inst);
    ASSERT_NE(reader, nullptr);
    Registry().push_back(this);
    VwSetUser(static_cast<uint32_t>(Registry().size() - 1), 0, inst);
    VwSetSoRtn(SO_ABORT, reinterpret_cast<PfRoutine>(&CountAbort), inst);
    inst->state.reader = reader;
    inst->state.version = 2;
  }

  void TearDown() override {
    if (reader) VwLocalDown(reader, nullptr);
    if (inst) VwFreeProc(inst);
    KvSetOption(KV_OPTION_READ_BUFFER_KIB, nullptr, 0);
  }

  std::unique_ptr<pfhost::MemoryFile> file;
  PictInstance *inst = nullptr;
  ReaderHandle reader = nullptr;
  int aborts = 0;
};

inline std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

#endif
