/* The decoding half of the still-image QuickTime codecs (JPEG, PNG, TIFF,
 * GIF) behind one plain C call. The host library reads the object, picks
 * the decoder and bounds the image; this half turns the compressed data
 * into RGBA pixels with the field's libraries. Only C types cross, so that
 * the half can live in a shared module of its own. */
#ifndef PICTFILTER_HOST_QUICKTIME_PFQUICKTIME_H
#define PICTFILTER_HOST_QUICKTIME_PFQUICKTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The entry point's name; the number changes whenever the structures do. */
#define PF_QUICKTIME_DECODE_SYMBOL "PfQuickTimeDecode1"

typedef struct PfQuickTimeRequest {
  const char *decoder;         /* "mjpeg", "mjpegb", "png", "tiff" or "gif" */
  uint32_t codecTag;           /* the four characters, first in the lowest byte */
  int32_t width, height;       /* as the image description says */
  int32_t bitsPerCodedSample;  /* the depth the decoder is told */
  const uint32_t *palette;     /* 0x00RRGGBB; null for direct colour */
  uint32_t paletteSize;
  const uint8_t *data;         /* the compressed image */
  uint32_t dataSize;
  uint64_t maxPixels;          /* the decoder may make no larger frame */
  int32_t keepAlpha;           /* nonzero: the frame's alpha stands; zero: opaque */
  int32_t undrawnTransparent;  /* nonzero: blocks the data skips stay transparent */
} PfQuickTimeRequest;

typedef struct PfQuickTimeResult {
  /* Called once with the decoded size: the host's buffer for width × height
   * RGBA pixels, row by row from the top; null when it cannot have one. */
  uint8_t *(*allocate)(void *context, int32_t width, int32_t height);
  void *context;
  /* On failure, what went wrong, without the codec's name. */
  char error[256];
} PfQuickTimeResult;

/* Zero when the image was decoded into the buffer from `allocate`. */
typedef int (*PfQuickTimeDecodeFn)(const PfQuickTimeRequest *request, PfQuickTimeResult *result);

int PfQuickTimeDecode1(const PfQuickTimeRequest *request, PfQuickTimeResult *result);

#ifdef __cplusplus
}
#endif

#endif
