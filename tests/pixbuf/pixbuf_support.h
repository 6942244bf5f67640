// Shared by the loader's tests: pixbufs as plain RGBA, their comparison,
// feeding bytes to a GdkPixbufLoader, and making a loaders cache.
#ifndef PICTFILTER_TESTS_PIXBUF_PIXBUF_SUPPORT_H
#define PICTFILTER_TESTS_PIXBUF_PIXBUF_SUPPORT_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/pictconv_run.h"

namespace pixbuftest {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;

// A pixbuf's pixels as R, G, B, A bytes, opaque where it has no alpha.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Image() = default;
  explicit Image(const GdkPixbuf *pixbuf) {
    if (!pixbuf) return;
    width = gdk_pixbuf_get_width(pixbuf);
    height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8 *data = gdk_pixbuf_read_pixels(pixbuf);
    rgba.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const guint8 *p = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
        rgba.insert(rgba.end(), {p[0], p[1], p[2], alpha ? p[3] : uint8_t{255}});
      }
  }
  // 0xRRGGBBAA.
  uint32_t At(int x, int y) const {
    const uint8_t *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
};

inline void ExpectSameImage(const Image &actual, const Image &expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < actual.rgba.size(); i += 4)
    if (!std::equal(&actual.rgba[i], &actual.rgba[i] + 4, &expected.rgba[i]) && differing++ == 0) first = i / 4;
  if (differing) {
    int x = static_cast<int>(first % actual.width), y = static_cast<int>(first / actual.width);
    char at[96];
    std::snprintf(at, sizeof at, "first at %d,%d: %08X, expected %08X", x, y, actual.At(x, y), expected.At(x, y));
    ADD_FAILURE() << differing << " of " << actual.rgba.size() / 4 << " pixels differ; " << at;
  }
}

// The mean difference of the colour channels, 0 to 255, of two images of
// one size.
inline double MeanDifference(const Image &a, const Image &b) {
  if (a.width != b.width || a.height != b.height || a.rgba.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i)
    if (i % 4 != 3) sum += std::abs(int{a.rgba[i]} - int{b.rgba[i]});
  return sum / (static_cast<double>(a.rgba.size()) * 3 / 4);
}

// A string list gdk-pixbuf returns, freed.
inline std::vector<std::string> Strings(gchar **list) {
  std::vector<std::string> out;
  for (gchar **s = list; s && *s; ++s) out.push_back(*s);
  g_strfreev(list);
  return out;
}

inline std::string FormatName(GdkPixbufFormat *format) {
  gchar *name = gdk_pixbuf_format_get_name(format);
  std::string copy = name ? name : "";
  g_free(name);
  return copy;
}

// What a GdkPixbufLoader of `type` made of `bytes` written in pieces of
// `piece` bytes, and what it told on the way.
struct FedLoad {
  PixbufPtr pixbuf; // null when it failed
  PixbufPtr emitted; // what the loader handed on before it failed, if anything
  std::string error;
  int errorCode = -1;
  int sizePrepared = 0, preparedWidth = 0, preparedHeight = 0;
  int areaPrepared = 0;
  int64_t updatedArea = 0;
};

inline FedLoad FeedLoader(const std::vector<uint8_t> &bytes, size_t piece, const char *type) {
  FedLoad load;
  GError *error = nullptr;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (!loader) {
    load.error = error ? error->message : "no loader";
    g_clear_error(&error);
    return load;
  }
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader *, int w, int h, gpointer data) {
                     auto *l = static_cast<FedLoad *>(data);
                     l->sizePrepared++;
                     l->preparedWidth = w;
                     l->preparedHeight = h;
                   }),
                   &load);
  g_signal_connect(loader, "area-prepared", G_CALLBACK(+[](GdkPixbufLoader *, gpointer data) {
                     static_cast<FedLoad *>(data)->areaPrepared++;
                   }),
                   &load);
  g_signal_connect(loader, "area-updated",
                   G_CALLBACK(+[](GdkPixbufLoader *, int, int, int w, int h, gpointer data) {
                     static_cast<FedLoad *>(data)->updatedArea += static_cast<int64_t>(w) * h;
                   }),
                   &load);
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += piece)
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(piece, bytes.size() - at), &error);
  // A loader is closed even after a failed write.
  GError *closeError = nullptr;
  bool closed = gdk_pixbuf_loader_close(loader, ok ? &closeError : nullptr);
  if (!ok || !closed) {
    GError *e = error ? error : closeError;
    load.error = e ? e->message : "failed without a message";
    load.errorCode = e && e->domain == GDK_PIXBUF_ERROR ? e->code : -1;
    if (GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) load.emitted.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  } else if (GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
    load.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  } else {
    load.error = "no pixbuf and no error";
  }
  g_clear_error(&error);
  g_clear_error(&closeError);
  g_object_unref(loader);
  return load;
}

// A failure's message, for a test's output.
inline const char *Why(const GError *error) { return error ? error->message : "no error was set"; }

// What runs gdk-pixbuf's own programs: the environment they need in this
// build (shell words) in front of `program`.
inline std::string GdkPixbufProgram(const std::string &program) {
  return std::string(PF_PIXBUF_CHILD_ENV) + " " + pictconvrun::Quote(program);
}

// Writes a loaders cache for `module` to `cache` with
// gdk-pixbuf-query-loaders; false with the reason.
inline bool QueryLoaders(const std::string &module, const std::string &cache, std::string *error) {
  std::string command = GdkPixbufProgram(PF_GDK_PIXBUF_QUERY_LOADERS) + " " +
                        pictconvrun::Quote(module) + " >" + pictconvrun::Quote(cache) + " 2>" +
                        pictconvrun::Quote(cache + ".err");
  int status = std::system(command.c_str());
  std::string listed = pictconvrun::ReadFile(cache);
  if (status != 0 || listed.find("\"pict\"") == std::string::npos) {
    *error = "gdk-pixbuf-query-loaders lists no format 'pict' for " + module + ": " +
             pictconvrun::ReadFile(cache + ".err") + listed;
    return false;
  }
  return true;
}

} // namespace pixbuftest

#endif
