// What a picture holds, read through the filter by a host that keeps
// nothing but counts: what pictconv info prints.
#ifndef PICTFILTER_RENDER_PICTURE_INFO_H
#define PICTFILTER_RENDER_PICTURE_INFO_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pictfilter/pictrender.h"
#include "picture_source.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"

namespace pfrender {

struct ObjectInfo {
  pfhost::EmbeddedObject object;
  bool ok = false;
  std::string error;
  int32_t width = 0, height = 0, bitsPerPixel = 0;
  std::string kind;  // one-bit, indexed, rgb; the codec for QuickTime
  std::string codec; // QuickTime: "jpeg (mjpeg) 640 x 192, 24 bits"
  int32_t rows = 0;
};

struct PictureInfo {
  std::string path;
  bool ok = false;
  pictrender_status status = PICTRENDER_ERROR_PICTURE; // of a failure
  std::string error;
  int32_t fileId = 0;
  int version = 0;
  uint64_t bytes = 0;
  DrawingHeaderRecord header{};
  double resolutionX = 72, resolutionY = 72; // units to the inch
  uint64_t objects = 0, textRuns = 0, aborts = 0;
  std::map<uint32_t, std::string> fontTable;
  std::vector<std::string> fontsUsed;
  std::vector<ObjectInfo> embedded;
  uint64_t rowBytes = 0; // bytes of scan lines the bitmaps sent
  double seconds = 0, pictureSeconds = 0;

  // The frame in points (1/72 inch).
  double WidthPoints() const { return (static_cast<double>(header.frameRight) - header.frameLeft) * 72 / resolutionX; }
  double HeightPoints() const { return (static_cast<double>(header.frameBottom) - header.frameTop) * 72 / resolutionY; }
};

// 1 or 2, from the signature at the picture's start.
int PictureVersion(HostFile *file, int32_t fileId);

// The picture's units to the inch: the resolution of a version 2 picture's
// extended header (a scan's 300 dpi, say), else 72. The frame the filter
// sends is in those units; the picture's own frame is that in points.
void PictureResolution(HostFile *file, int32_t fileId, double *x, double *y);

// Reads the whole picture, and each of its embedded bitmaps through a
// second filter instance (the QuickTime images' descriptions only).
PictureInfo ReadPictureInfo(std::shared_ptr<pfhost::FilterApi> api, const std::string &name,
                            const PictureSource &source, int64_t extensions = -1);

// "quicktime", "pattern" or "bitmap".
const char *ObjectClass(const pfhost::EmbeddedObject &o);

// The report as pictconv info prints it, and as one JSON object.
std::string InfoText(const PictureInfo &p);
std::string InfoJson(const PictureInfo &p);

} // namespace pfrender

#endif
