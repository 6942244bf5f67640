// The trace and the file types through the C interface: pictrender_trace
// writes what the host library's trace writer writes for the same options,
// a file type asked for reads the input as that type, and
// pictrender_file_type tells pictures from other bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pictfilter/pictrender.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

namespace {

// A version 2 picture: a rectangle, a text run and a one-bit bitmap.
std::vector<uint8_t> Picture() {
  // Each case below traces this one picture, so its records have to produce the SoBreak line the
  // option test looks for.
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 40, 60);
  b.Op(0x0031).Rect(4, 4, 20, 30); // paintRect
  b.Op(0x0028).Word(30).Word(10).Byte(2).Byte('H').Byte('i'); // longText
  raster::AppendOneBitRecord(b, 0x0090, 2, 0, 0, 4, 16);
  // The record above declares 2 bytes per row and bounds of 4 rows by 16 pixels, so the data has
  // to be exactly four words, one per row, or the records after it would be read from the wrong
  // place.
  for (int row = 0; row < 4; ++row) b.Word(row % 2 ? 0xAAAA : 0x5555);
  return b.End().bytes;
}

// Sink for pictrender_trace: the closure must point to a std::string, and returning 0 lets the
// trace go on. Output may arrive in several pieces, so it appends.
int Append(void *closure, const uint8_t *data, size_t length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return 0;
}

// Returns null when the open fails; otherwise the caller owns the document and must close it. A
// file type of 0 leaves the type to be found from the bytes.
pictrender_document *Open(const std::vector<uint8_t> &bytes, uint32_t extensions, int32_t fileType = 0,
                          pictrender_status *status = nullptr) {
  pictrender_options options;
  // Fills in the defaults first; called after the assignments below, it would overwrite them.
  pictrender_options_init(&options);
  options.extensions = extensions;
  options.file_type = fileType;
  pictrender_document *doc = nullptr;
  char *error = nullptr;
  pictrender_status s = pictrender_open_bytes(bytes.data(), bytes.size(), "t.pict", &options, &doc, &error);
  if (status) *status = s;
  // The error text is released on success and failure alike, so callers learn the reason only
  // through the status.
  pictrender_free(error);
  return doc;
}

// The host library's trace of the same bytes, written to a file.
std::string HostTrace(const std::vector<uint8_t> &bytes, int32_t fileId, uint32_t extensions, bool json, bool noRows) {
  pfhost::MemoryFile file(bytes);
  pfhost::TraceOptions options;
  options.fileId = fileId;
  options.inputSize = bytes.size();
  options.json = json;
  options.noRows = noRows;
  options.extensions = extensions;
  std::FILE *out = std::tmpfile();
  int writeErrno = 0;
  pfhost::WriteTrace(Filter(), file.file(), options, out, &writeErrno);
  EXPECT_EQ(writeErrno, 0);
  // After the write the stream stands at its end, so its position is the length of the trace.
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  // C requires a reposition between writing and reading the same stream; this one also goes back
  // to the first byte.
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  return text;
}

TEST(RenderTrace, IsTheHostTraceWritersForEveryOption) {
  std::vector<uint8_t> picture = Picture();
  std::vector<uint8_t> withHeader(512 + picture.size(), 0); // the same behind a file header
  std::memcpy(withHeader.data() + 512, picture.data(), picture.size());
  // The file id goes only to the host's writer. The C interface is opened without a type, so equal
  // traces also show that it found the same one by itself.
  struct Case {
    const std::vector<uint8_t> *bytes;
    int32_t fileId;
    uint32_t extensions;
    unsigned flags;
  } cases[] = {
      {&picture, PF_FILE_PICT, 0, 0},
      {&picture, PF_FILE_PICT, PF_EXT_ALL, 0},
      {&picture, PF_FILE_PICT, PF_EXT_ALL, PICTRENDER_TRACE_JSON},
      {&picture, PF_FILE_PICT, 0, PICTRENDER_TRACE_NO_ROWS},
      {&picture, PF_FILE_PICT, PF_EXT_ALL, PICTRENDER_TRACE_JSON | PICTRENDER_TRACE_NO_ROWS},
      {&withHeader, PF_FILE_PICT_V2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fileId << " extensions " << c.extensions << " flags " << c.flags);
    pictrender_document *doc = Open(*c.bytes, c.extensions);
    ASSERT_NE(doc, nullptr);
    std::string lines;
    EXPECT_EQ(pictrender_trace(doc, c.flags, Append, &lines), PICTRENDER_OK) << pictrender_error(doc);
    pictrender_close(doc);
    EXPECT_EQ(lines, HostTrace(*c.bytes, c.fileId, c.extensions, c.flags & PICTRENDER_TRACE_JSON,
                               c.flags & PICTRENDER_TRACE_NO_ROWS));
    // Two empty traces would compare equal, so this asks for a break record too; in JSON the name
    // stands in quotes.
    EXPECT_NE(lines.find(c.flags & PICTRENDER_TRACE_JSON ? "\"SoBreak\"" : "SoBreak"), std::string::npos);
  }
}

TEST(RenderTrace, AWriteRefusedStopsTheTrace) {
  pictrender_document *doc = Open(Picture(), 0);
  ASSERT_NE(doc, nullptr);
  int calls = 0;
  // Captures nothing, so that it converts to the plain function pointer the interface takes; the
  // count travels through the closure instead.
  auto refuse = [](void *closure, const uint8_t *, size_t) {
    ++*static_cast<int *>(closure);
    return 1;
  };
  EXPECT_EQ(pictrender_trace(doc, 0, refuse, &calls), PICTRENDER_ERROR_WRITE);
  // A second call would mean that the trace went on writing after the refusal.
  EXPECT_EQ(calls, 1);
  EXPECT_NE(std::string(pictrender_error(doc)).find("t.pict"), std::string::npos) << pictrender_error(doc);
  pictrender_close(doc);
}

TEST(RenderTrace, AFileTypeAskedForReadsTheInputAsThatType) {
  // One bitmap record: no picture signature, so only the type asked for
  // opens it.
  PictBuilder record;
  raster::AppendOneBitRecord(record, 0x0090, 2, 0, 0, 4, 16);
  for (int row = 0; row < 4; ++row) record.Word(0xF0F0);
  // A bitmap input starts at the record's own fields, so the two opcode bytes that the builder put
  // in front are dropped.
  std::vector<uint8_t> bytes(record.bytes.begin() + 2, record.bytes.end()); // without the opcode
  pictrender_status status;
  EXPECT_EQ(Open(bytes, 0, 0, &status), nullptr);
  EXPECT_EQ(status, PICTRENDER_ERROR_NOT_PICTURE);
  // An unknown type is refused as a bad argument, whereas the same bytes with no type given are
  // refused as not a picture.
  EXPECT_EQ(Open(bytes, 0, 42, &status), nullptr);
  EXPECT_EQ(status, PICTRENDER_ERROR_ARGUMENT);

  pictrender_document *doc = Open(bytes, 0, PF_FILE_BITMAP, &status);
  ASSERT_NE(doc, nullptr) << status;
  pictrender_info info{};
  ASSERT_EQ(pictrender_get_info(doc, &info), PICTRENDER_OK);
  EXPECT_EQ(info.file_id, PF_FILE_BITMAP);
  std::string lines;
  EXPECT_EQ(pictrender_trace(doc, 0, Append, &lines), PICTRENDER_OK) << pictrender_error(doc);
  pictrender_close(doc);
  EXPECT_EQ(lines, HostTrace(bytes, PF_FILE_BITMAP, 0, false, false));
  EXPECT_NE(lines.find("SoBitmapHeader"), std::string::npos) << lines;
}

TEST(RenderTrace, FileTypesComeFromTheSignature) {
  std::vector<uint8_t> v2 = Picture();
  std::vector<uint8_t> v1 = PictBuilder(PictBuilder::Picture(1, 0, 0, 40, 60)).End().bytes;
  std::vector<uint8_t> v1Header = PictBuilder(PictBuilder::Picture(1, 0, 0, 40, 60)).End().WithFileHeader();
  std::vector<uint8_t> v2Header = PictBuilder(PictBuilder::Picture(2, 0, 0, 40, 60)).End().WithFileHeader();
  std::vector<uint8_t> v2Prefixed = PictBuilder(PictBuilder::Picture(2, 0, 0, 40, 60)).End().WithFileHeader(128);
  // Long enough to reach past a 512-byte header, so it is refused for its content and not for
  // being short.
  std::vector<uint8_t> text(700, 'x');
  // The size is kept apart from the vector so that a case can offer only the start of its bytes: 8
  // bytes of a bare picture end inside the frame rectangle, before the version opcode at offset
  // 10. Without a header both versions give the same type; behind one, each has its own.
  struct Case {
    const char *what;
    const std::vector<uint8_t> *bytes;
    size_t size;
    int32_t type;
  } cases[] = {
      {"version 2, no header", &v2, v2.size(), PF_FILE_PICT},
      {"version 1, no header", &v1, v1.size(), PF_FILE_PICT},
      {"version 1 behind a header", &v1Header, v1Header.size(), PF_FILE_PICT_V1},
      {"version 2 behind a header", &v2Header, v2Header.size(), PF_FILE_PICT_V2},
      {"version 2 behind a header and a prefix", &v2Prefixed, v2Prefixed.size(), PF_FILE_PICT_V2},
      {"the first 656 bytes", &v2Prefixed, 656, PF_FILE_PICT_V2},
      {"text", &text, text.size(), 0},
      {"cut before the signature", &v2, 8, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(pictrender_file_type(c.bytes->data(), c.size), c.type) << c.what;
  // A null pointer gives 0 even with a length that claims 100 bytes.
  EXPECT_EQ(pictrender_file_type(nullptr, 100), 0);
}

} // namespace
