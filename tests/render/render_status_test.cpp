// The render library's statuses come from where each failure happens, never
// from the words of its message: the same failure has the same status under
// any input name, names that spell other failures included. Options out of
// range are refused as arguments, and a descriptor that is not a file is
// told by its first bytes and read only within its limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "pictfilter/pictrender.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

namespace {

// A 200 x 100 picture with a red rectangle and a 16 x 8 one-bit bitmap.
std::vector<uint8_t> Picture() {
  // The four numbers after the version are top, left, bottom and right, so 100 and 200 make a page
  // 200 wide and 100 high.
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 200);
  b.Op(0x001A).Word(0xFFFF).Word(0).Word(0); // RGBFgCol red
  b.Op(0x0031).Rect(10, 10, 60, 90);         // paintRect
  // Two bytes a row hold the 16 pixels, so each of the 8 rows below is exactly one word; the
  // alternating words make a checkerboard.
  raster::AppendOneBitRecord(b, 0x0090, 2, 0, 0, 8, 16);
  for (int row = 0; row < 8; ++row) b.Word(row % 2 ? 0xAAAA : 0x5555);
  return b.End().bytes;
}

// Closes the document when the scope ends, so a failed ASSERT or an early return leaves nothing
// open. It must not be copied, since both copies would close the same document.
struct Doc {
  pictrender_document *doc = nullptr;
  ~Doc() { pictrender_close(doc); }
};

// The two answers a write callback can give: 0 lets the render go on, 1 makes it fail with
// PICTRENDER_ERROR_WRITE.
int Discard(void *, const uint8_t *, size_t) { return 0; }
int Refuse(void *, const uint8_t *, size_t) { return 1; }

struct Outcome {
  pictrender_status status;
  std::string message;
};

// Each failure, for a picture opened under `name` (in `dir` for a path).
Outcome NotAPicture(const std::string &name, const std::string &) {
  std::vector<uint8_t> text(700, 'x');
  Doc d;
  char *error = nullptr;
  pictrender_status s = pictrender_open_bytes(text.data(), text.size(), name.c_str(), nullptr, &d.doc, &error);
  // Copied before the free below; a null message becomes an empty string, as std::string cannot be
  // built from null.
  Outcome o{s, error ? error : ""};
  pictrender_free(error);
  return o;
}

Outcome Missing(const std::string &name, const std::string &dir) {
  Doc d;
  char *error = nullptr;
  std::string path = dir + "/" + name;
  pictrender_status s = pictrender_open_path(path.c_str(), nullptr, &d.doc, &error);
  Outcome o{s, error ? error : ""};
  pictrender_free(error);
  return o;
}

// Opens a good picture under `name` and then runs `act`, so the failure looked at comes from the
// act and not from the open. `act` is a plain function pointer, so the lambdas passed to it cannot
// capture anything.
Outcome WithDocument(const std::string &name, const pictrender_options *options,
                     pictrender_status (*act)(pictrender_document *)) {
  std::vector<uint8_t> bytes = Picture();
  Doc d;
  pictrender_status s = pictrender_open_bytes(bytes.data(), bytes.size(), name.c_str(), options, &d.doc, nullptr);
  // This text holds no input name, so the test's search for the name fails here even if the open
  // happens to give the status expected of the act.
  if (s != PICTRENDER_OK) return {s, "cannot open"};
  s = act(d.doc);
  // The message is copied into the result before `d` closes the document it is read from.
  return {s, pictrender_error(d.doc)};
}

Outcome OverBudget(const std::string &name, const std::string &) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.memory_budget = 1 << 20;
  return WithDocument(name, &options, [](pictrender_document *doc) {
    return pictrender_render_to(doc, nullptr, PICTRENDER_FORMAT_PNG, Discard, nullptr);
  });
}

Outcome ImageAboveThePixelLimit(const std::string &name, const std::string &) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.max_pixels = 100; // the bitmap has 128
  return WithDocument(name, &options, [](pictrender_document *doc) {
    // Zeroed first, because it is freed whether or not the call filled it.
    pictrender_image image{};
    pictrender_status s = pictrender_embedded_image(doc, 0, nullptr, &image);
    pictrender_image_free(&image);
    return s;
  });
}

Outcome WriteRefused(const std::string &name, const std::string &) {
  return WithDocument(name, nullptr, [](pictrender_document *doc) {
    return pictrender_render_to(doc, nullptr, PICTRENDER_FORMAT_SVG, Refuse, nullptr);
  });
}

Outcome UnderOnePixel(const std::string &name, const std::string &) {
  return WithDocument(name, nullptr, [](pictrender_document *doc) {
    pictrender_render_options ro;
    pictrender_render_options_init(&ro);
    ro.width = 1; // 200 x 100 fitted to one pixel wide: half a pixel high
    pictrender_image image{};
    pictrender_status s = pictrender_render_image(doc, &ro, &image);
    pictrender_image_free(&image);
    return s;
  });
}

TEST(RenderStatus, TheSameFailureHasTheSameStatusUnderAnyName) {
  raster::TempDir dir;
  struct Failure {
    const char *what;
    Outcome (*run)(const std::string &name, const std::string &dir);
    pictrender_status status;
  } failures[] = {
      {"not a picture", NotAPicture, PICTRENDER_ERROR_NOT_PICTURE},
      {"missing file", Missing, PICTRENDER_ERROR_IO},
      {"over the memory budget", OverBudget, PICTRENDER_ERROR_TOO_LARGE},
      {"image above the pixel limit", ImageAboveThePixelLimit, PICTRENDER_ERROR_TOO_LARGE},
      {"write refused", WriteRefused, PICTRENDER_ERROR_WRITE},
      {"page under one pixel", UnderOnePixel, PICTRENDER_ERROR_ARGUMENT},
  };
  // All but the first carry words that an error message might use, so a status guessed from the
  // message text would change from name to name.
  const char *names[] = {"ok.pict",          "not a picture.pict", "out of memory.pict", "unreadable.pict",
                         "too large.pict",   "larger than.pict",   "cannot open.pict",   "write failed.pict",
                         "invalid argument.pict"};
  for (const Failure &f : failures) {
    for (const char *name : names) {
      SCOPED_TRACE(std::string(f.what) + " as " + name);
      Outcome o = f.run(name, dir.path);
      EXPECT_EQ(o.status, f.status) << o.message;
      // Proves that the misleading words did get into the message; without this, the equal
      // statuses above would show little.
      EXPECT_NE(o.message.find(name), std::string::npos) << o.message;
    }
  }
}

TEST(RenderStatus, RenderOptionsOutOfRangeAreArguments) {
  std::vector<uint8_t> bytes = Picture();
  Doc d;
  ASSERT_EQ(pictrender_open_bytes(bytes.data(), bytes.size(), "p.pict", nullptr, &d.doc, nullptr), PICTRENDER_OK);
  struct Case {
    const char *what;
    void (*change)(pictrender_render_options *);
    const char *words;
  } cases[] = {
      {"background 99", [](pictrender_render_options *o) { o->background = 99; }, "background"},
      {"background -1", [](pictrender_render_options *o) { o->background = -1; }, "background"},
      {"dpi -1", [](pictrender_render_options *o) { o->dpi = -1; }, "dpi"},
      {"dpi NaN", [](pictrender_render_options *o) { o->dpi = std::nan(""); }, "dpi"},
      {"dpi infinite", [](pictrender_render_options *o) { o->dpi = std::numeric_limits<double>::infinity(); }, "dpi"},
      {"struct_size 0", [](pictrender_render_options *o) { o->struct_size = 0; }, "struct_size"},
      {"struct_size too large",
       [](pictrender_render_options *o) { o->struct_size = sizeof(pictrender_render_options) + 8; }, "struct_size"},
      {"height 1 on a page twice as wide", [](pictrender_render_options *o) { o->height = 1; }, ""},
      {"width 1", [](pictrender_render_options *o) { o->width = 1; }, "under one pixel"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pictrender_render_options ro;
    pictrender_render_options_init(&ro);
    c.change(&ro);
    uint32_t w = 0, h = 0;
    // The case is told by the start of its label, so renaming the label would send it to the error
    // checks below. 200 x 100 fitted to height 1 is 2 x 1.
    if (std::string(c.what).rfind("height 1", 0) == 0) {
      // One pixel high, two wide: a page, not an error.
      EXPECT_EQ(pictrender_page_size(d.doc, &ro, &w, &h), PICTRENDER_OK);
      EXPECT_EQ(h, 1u);
      continue;
    }
    // Both the size query and the render have to refuse; the message checked afterwards is the one
    // left once the render has failed.
    EXPECT_EQ(pictrender_page_size(d.doc, &ro, &w, &h), PICTRENDER_ERROR_ARGUMENT);
    EXPECT_EQ(pictrender_render_to(d.doc, &ro, PICTRENDER_FORMAT_PNG, Discard, nullptr), PICTRENDER_ERROR_ARGUMENT);
    EXPECT_NE(std::string(pictrender_error(d.doc)).find(c.words), std::string::npos) << pictrender_error(d.doc);
  }
  // The defaults, and a dpi of 0 (by scale), render.
  pictrender_render_options ro;
  pictrender_render_options_init(&ro);
  EXPECT_EQ(pictrender_render_to(d.doc, &ro, PICTRENDER_FORMAT_PNG, Discard, nullptr), PICTRENDER_OK);
}

TEST(RenderStatus, DocumentOptionsOfAnUnknownSizeAreArguments) {
  std::vector<uint8_t> bytes = Picture();
  for (uint32_t size : {0u, 8u, static_cast<uint32_t>(sizeof(pictrender_options) + 8)}) {
    SCOPED_TRACE(size);
    pictrender_options options;
    pictrender_options_init(&options);
    options.struct_size = size;
    Doc d;
    EXPECT_EQ(pictrender_open_bytes(bytes.data(), bytes.size(), "p.pict", &options, &d.doc, nullptr),
              PICTRENDER_ERROR_ARGUMENT);
  }
  // A caller built before max_input: the default limit applies.
  pictrender_options older;
  pictrender_options_init(&older);
  // The declared size ends just before max_input, so the 0 stored there lies outside what the
  // caller claims to have and must not be taken as a limit.
  older.struct_size = offsetof(pictrender_options, max_input);
  older.max_input = 0;
  Doc d;
  EXPECT_EQ(pictrender_open_bytes(bytes.data(), bytes.size(), "p.pict", &older, &d.doc, nullptr), PICTRENDER_OK);
}

// Writes `bytes`, then zeros up to `total`, into the pipe until its reader
// goes; counts what it wrote.
struct PipeWriter {
  int fds[2] = {-1, -1};
  std::atomic<uint64_t> written{0};
  std::thread thread;
  PipeWriter(std::vector<uint8_t> bytes, uint64_t total) {
    if (pipe(fds) != 0) return;
    // The thread uses `this`, so the object must stay in place until CloseReader has joined it.
    thread = std::thread([this, bytes = std::move(bytes), total] {
      std::vector<uint8_t> zeros(65536, 0);
      uint64_t sent = 0;
      size_t at = 0;
      while (sent < total) {
        const uint8_t *from = at < bytes.size() ? bytes.data() + at : zeros.data();
        // First what is left of `bytes`, then zeros. Only the zeros are cut to `total`, so `total`
        // must be at least bytes.size().
        size_t n = at < bytes.size() ? bytes.size() - at : static_cast<size_t>(std::min<uint64_t>(zeros.size(), total - sent));
        ssize_t w = write(fds[1], from, n);
        // Once the read end is closed, write fails with EPIPE and the loop ends, provided that
        // SIGPIPE is ignored.
        if (w <= 0) break;
        sent += static_cast<uint64_t>(w);
        at += static_cast<size_t>(w);
        written = sent;
      }
      // Gives the reader its end of file; a reader waiting for the end would otherwise block for
      // good.
      close(fds[1]);
    });
  }
  void CloseReader() {
    // Closing comes before joining: a writer blocked on a full pipe wakes only when the read end
    // is gone, so the other order could hang. The -1 lets the destructor call this again without a
    // second close.
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
    if (thread.joinable()) thread.join();
  }
  ~PipeWriter() { CloseReader(); }
};

TEST(RenderStatus, APipeIsToldByItsFirstBytesAndReadWithinItsLimit) {
  // The default action of SIGPIPE would end the whole test process when a writer meets a closed
  // pipe; the old action is put back at the end.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  {
    // A gigabyte of zeros: refused once its first bytes are read.
    PipeWriter zeros({}, uint64_t{1} << 30);
    ASSERT_GE(zeros.fds[0], 0);
    Doc d;
    char *error = nullptr;
    EXPECT_EQ(pictrender_open_fd(zeros.fds[0], "zeros", nullptr, &d.doc, &error), PICTRENDER_ERROR_NOT_PICTURE);
    EXPECT_NE(std::string(error ? error : "").find("zeros: not a picture"), std::string::npos);
    pictrender_free(error);
    zeros.CloseReader();
    // The 4 MiB leave room for what the pipe itself buffers and for some read-ahead, yet stay far
    // below the gigabyte on offer.
    EXPECT_LT(zeros.written.load(), uint64_t{4} << 20) << "the pipe was read on after its first bytes";
  }
  std::vector<uint8_t> picture = Picture();
  // 0 keeps the default limit, 100 is less than the picture, and the last equals it: a limit is
  // the largest size still accepted.
  for (uint64_t limit : {uint64_t{0}, uint64_t{100}, uint64_t{picture.size()}}) {
    SCOPED_TRACE(limit);
    PipeWriter writer(picture, picture.size());
    pictrender_options options;
    pictrender_options_init(&options);
    if (limit) options.max_input = limit;
    Doc d;
    pictrender_status expected = limit == 100 ? PICTRENDER_ERROR_TOO_LARGE : PICTRENDER_OK;
    EXPECT_EQ(pictrender_open_fd(writer.fds[0], "piped", &options, &d.doc, nullptr), expected);
    writer.CloseReader();
  }
  sigaction(SIGPIPE, &old, nullptr);
}

} // namespace
