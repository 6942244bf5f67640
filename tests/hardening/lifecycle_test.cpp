// Ends of a document a host may reach by unusual paths: closing twice,
// closing a document whose open was refused or whose section never started,
// reading on after the picture ended. None may free a block twice, leave
// one behind, or touch memory it does not own.
#include <gtest/gtest.h>

#include <cstring>

#include "pictfilter/heap.h"

#include "support/filter_fixture.h"
#include "support/hardening_inputs.h"

namespace {

using hardening::Bytes;

struct Opened {
  std::shared_ptr<pfhost::FilterApi> api = Filter();
  pfhost::MemoryFile file;
  pfhost::Recorder recorder;
  PictInstance *instance = nullptr;
  ReaderHandle reader = nullptr;
  FileInfoRecord info{};

  explicit Opened(const Bytes &bytes) : file(bytes) {
    instance = api->AllocProc();
    api->LocalUp(file.file(), &reader, instance);
    recorder.Install(*api, instance);
  }
  void Free() {
    HostFile *back = nullptr;
    api->LocalDown(reader, &back);
    EXPECT_EQ(back, file.file());
    api->FreeProc(instance);
  }
};

TEST(Lifecycle, ClosingTwiceFreesTheTablesOnce) {
  int64_t live = PfHeapLiveBlocks();
  {
    Opened doc(hardening::EveryTablePicture());
    ASSERT_EQ(doc.api->StreamOpen(doc.reader, PF_FILE_PICT, 0, &doc.info, doc.instance), PF_OPEN_OK);
    doc.api->StreamSection(doc.reader, doc.instance);
    doc.api->StreamRead(doc.reader, doc.instance);
    doc.api->StreamClose(doc.reader, doc.instance);
    int64_t afterFirst = PfHeapLiveBlocks();
    doc.api->StreamClose(doc.reader, doc.instance);
    EXPECT_EQ(PfHeapLiveBlocks(), afterFirst) << "the second close gave back blocks again";
    doc.Free();
  }
  EXPECT_EQ(PfHeapLiveBlocks(), live);
}

TEST(Lifecycle, ClosingWithoutASectionOrAfterARefusedOpen) {
  int64_t live = PfHeapLiveBlocks();
  for (int32_t id : {PF_FILE_PICT, PF_FILE_PICT_V2, PF_FILE_BITMAP}) {
    SCOPED_TRACE(id);
    // Garbage: 5004 and 1506 refuse it; 5015 takes anything.
    Opened doc(Bytes(700, 0x5A));
    doc.api->StreamOpen(doc.reader, id, 0, &doc.info, doc.instance);
    doc.api->StreamClose(doc.reader, doc.instance);
    doc.api->StreamClose(doc.reader, doc.instance);
    doc.Free();
    EXPECT_EQ(PfHeapLiveBlocks(), live);
  }
}

TEST(Lifecycle, AnInstanceServesASecondDocumentAfterTheFirstIsClosed) {
  // The second open clears the state; the tables of the first document,
  // already released, must not be released again by the second close.
  int64_t live = PfHeapLiveBlocks();
  {
    Opened doc(hardening::EveryTablePicture());
    ASSERT_EQ(doc.api->StreamOpen(doc.reader, PF_FILE_PICT, 0, &doc.info, doc.instance), PF_OPEN_OK);
    doc.api->StreamSection(doc.reader, doc.instance);
    doc.api->StreamClose(doc.reader, doc.instance);
    doc.api->SetData(std::vector<uint8_t>(PF_SAVE_BLOCK_SIZE, 0).data(), doc.instance);
    doc.api->StreamSeek(doc.reader, doc.instance);
    ASSERT_EQ(doc.api->StreamOpen(doc.reader, PF_FILE_PICT, 0, &doc.info, doc.instance), PF_OPEN_OK);
    doc.api->StreamSection(doc.reader, doc.instance);
    doc.api->StreamRead(doc.reader, doc.instance);
    doc.api->StreamClose(doc.reader, doc.instance);
    doc.Free();
  }
  EXPECT_EQ(PfHeapLiveBlocks(), live);
}

TEST(Lifecycle, ReadingOnAfterTheEndReportsAndStaysPut) {
  Bytes cut = hardening::EveryTablePicture();
  cut.resize(cut.size() / 2);
  Opened doc(cut);
  ASSERT_EQ(doc.api->StreamOpen(doc.reader, PF_FILE_PICT, 0, &doc.info, doc.instance), PF_OPEN_OK);
  doc.api->StreamSection(doc.reader, doc.instance);
  doc.recorder.breakRule = [](int32_t, uint64_t) { return 0; };
  doc.api->StreamRead(doc.reader, doc.instance); // to the end of the data
  uint8_t save[PF_SAVE_BLOCK_SIZE];
  doc.api->StreamTell(doc.reader, doc.instance);
  doc.api->GetData(save, doc.instance);
  uint32_t end = 0;
  std::memcpy(&end, save, 4);
  for (int i = 0; i < 5; ++i) {
    uint64_t calls = doc.recorder.callCount, aborts = doc.recorder.abortCount;
    doc.api->StreamRead(doc.reader, doc.instance);
    EXPECT_GT(doc.recorder.abortCount, aborts) << "a read after the end must report it";
    EXPECT_LT(doc.recorder.callCount - calls, 20u) << "a read after the end does no more than restore and report";
    doc.api->StreamTell(doc.reader, doc.instance);
    doc.api->GetData(save, doc.instance);
    uint32_t now = 0;
    std::memcpy(&now, save, 4);
    EXPECT_EQ(now, end);
  }
  doc.api->StreamClose(doc.reader, doc.instance);
  doc.Free();
}

} // namespace
