// A picture that uses every drawing primitive reads the same whether the
// host takes it in one read call or in many, going back to a checkpoint
// after every call and reading that stretch again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/draw_trace.h"
#include "support/param_names.h"

namespace {

void AddPolygon(PictBuilder &b, int opcode, int points) {
  b.Op(opcode).Word(10 + 4 * points).Rect(0, 0, 500, 500);
  for (int i = 0; i < points; ++i) b.Word(i % 500).Word((i * 7) % 500);
}

PictBuilder MixedPicture(int version) {
  PictBuilder b = PictBuilder::Picture(version);
  b.Op(0x0D).Word(14);                         // TxSize
  b.Op(0x10).Word(3).Word(1).Word(2).Word(1);  // TxRatio 3/2
  b.Op(0x06).Word(4).Word(0);                  // SpExtra 4
  b.Op(0x03).Word(21);                         // TxFont Helvetica
  b.Op(0x20).Word(10).Word(20).Word(30).Word(40);
  b.Op(0x21).Word(50).Word(60);
  b.Op(0x22).Word(5).Word(6).Byte(0xF0).Byte(0x10);
  b.Op(0x23).Byte(3).Byte(4);
  AddPolygon(b, 0x71, 300);
  b.Op(0x04).Byte(0x03);                       // TxFace bold, italic
  b.Op(0x28).Word(100).Word(20).Byte(5).Bytes({'H', 'e', 0xD0, 'l', 'o'});
  b.Op(0x29).Byte(30).Byte(3).Bytes({'a', 'b', 'c'});
  if (version == 2) b.Byte('d');
  b.Op(0x84).Word(12).Rect(0, 0, 10, 10).Word(0);
  b.Op(0x2A).Byte(12).Byte(2).Bytes({'x', 'y'});
  b.Op(0x2B).Byte(1).Byte(2).Byte(1).Byte('z');
  AddPolygon(b, 0x73, 130);
  b.Op(0xA1).Word(180).Word(0);                 // DashedLine
  b.Op(0x21).Word(1).Word(1);
  b.Op(0xA0).Word(181);                         // DashedStop
  b.Op(0x23).Byte(1).Byte(1);
  b.Op(0xA1).Word(150).Word(4).Word(0).Word(90); // rotated text
  b.Op(0x28).Word(200).Word(20).Byte(2).Bytes({'r', 's'});
  b.Op(0xA0).Word(151);
  b.Op(0x0B).Word(4).Word(6);                   // OvSize
  b.Op(0x2C).Word(7).Word(0x4200).Byte(4).Bytes({'M', 'i', 'n', 'g'});
  b.Op(0x03).Word(0x4200);
  b.Op(0x29).Byte(2).Byte(4).Bytes({0x81, 0x40, 0x81, 0x41});
  AddPolygon(b, 0x70, 128);
  b.Op(0x41).Rect(1, 2, 3, 4);                  // PaintRRect
  b.Op(0x80).Word(10).Rect(0, 0, 1, 1);
  AddPolygon(b, 0x74, 0);
  b.Op(0x2B).Byte(0).Byte(0).Byte(0);
  b.End();
  return b;
}

class MixedPrimitives : public ::testing::TestWithParam<int> {};

TEST_P(MixedPrimitives, ReadTheSameInOneCallAndInManyWithCheckpoints) {
  PictBuilder picture = MixedPicture(GetParam());

  TraceRun single = RunBytes(picture.bytes, PF_FILE_PICT);
  ASSERT_EQ(single.result.end, pfhost::RunEnd::EndBreak);
  EXPECT_EQ(single.result.calls, 1u);
  std::vector<std::string> once;
  for (const std::string &line : WithoutBreaks(DrawnLines(single.Events())))
    if (line.rfind("SoFontTableEntry ", 0) != 0) once.push_back(line);
  // every primitive is there
  for (const char *code : {"DrawObjLine", "DrawObjLineTo", "DrawObjPolyPoints", "DrawObjTextOrigin",
                           "DrawObjRoundRect", "SoTextCharSet", "SoTextChar 45"}) {
    bool found = false;
    for (const std::string &line : once) found = found || line.find(code) != std::string::npos;
    EXPECT_TRUE(found) << code;
  }

  // Every break answered 1: each drawing opcode and each full polygon chunk
  // ends a call. After every call the host returns to the checkpoint taken
  // before it and reads the same stretch again.
  pfhost::Recorder recorder;
  recorder.breakRule = [](int32_t, uint64_t) { return 1; };
  pfhost::MemoryFile file(picture.bytes);
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(PF_FILE_PICT), 0);
  doc.Section();
  pfhost::Checkpoint before = doc.Take();
  uint32_t call = 0;
  bool ended = false;
  while (!ended && call < 400) {
    recorder.readCall = ++call;
    recorder.StartCall();
    doc.Read();
    ended = recorder.endBreakStopped;
    pfhost::Checkpoint after = doc.Take();
    doc.ReturnTo(before);
    recorder.readCall = ++call;
    recorder.StartCall();
    doc.Read();
    pfhost::Checkpoint again = doc.Take();
    EXPECT_EQ(again.Position(), after.Position()) << "call " << call;
    EXPECT_EQ(std::vector<uint8_t>(again.save, again.save + PF_SAVE_BLOCK_SIZE),
              std::vector<uint8_t>(after.save, after.save + PF_SAVE_BLOCK_SIZE))
        << "call " << call;
    before = again;
  }
  doc.Finish();
  ASSERT_TRUE(ended);
  EXPECT_GT(call, 40u);

  // A font the table has been told of once is not sent again when its
  // fontName is read a second time; everything else after each call's
  // restore repeats (the restore itself puts back what the host held at the
  // checkpoint, which the first reading did not need to).
  std::map<uint32_t, std::vector<std::string>> byCall;
  int fontEntries = 0;
  for (const pfhost::Event *e : DrawnEvents(recorder.events)) {
    if (e->routine == SO_FONT_TABLE_ENTRY) {
      EXPECT_EQ(e->Line(), "SoFontTableEntry 16896 1 \"Ming\"");
      fontEntries++;
      continue;
    }
    byCall[e->readCall].push_back(e->Line());
  }
  EXPECT_EQ(fontEntries, 1);
  for (uint32_t c = 1; c < call; c += 2) EXPECT_EQ(byCall[c + 1], byCall[c]) << "call " << c << " read again";

  std::vector<pfhost::Event> firstReads;
  for (const pfhost::Event &e : recorder.events)
    if (e.readCall % 2 == 1 && e.routine != SO_FONT_TABLE_ENTRY) firstReads.push_back(e);
  EXPECT_EQ(WithoutBreaks(DrawnLines(firstReads)), once);
}

INSTANTIATE_TEST_SUITE_P(Versions, MixedPrimitives, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "Version" + paramnames::Number(info.param);
                         });

} // namespace
