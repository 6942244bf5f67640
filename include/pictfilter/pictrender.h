/* libpictrender: QuickDraw pictures read through the pictfilter filter and
 * painted with cairo, to pixels in memory or to PNG, SVG and PDF.
 *
 * A document is opened from a path, a file descriptor or bytes; it reports
 * the picture's frame, resolution and contents, and renders as often as
 * asked, at a scale, a pixel density or a pixel size. One document belongs
 * to one thread at a time; documents in different threads are independent.
 * Every call that can fail returns a status; the document's message says
 * what went wrong, naming the input.
 *
 * Sizes: a picture's frame is given in its own units, of which there are
 * `resolution_x` (and `_y`) to the inch; a point is 1/72 inch. At scale 1
 * a page has one pixel per picture unit, so a picture of 300 units to the
 * inch comes out at 300 dpi. SVG and PDF pages are the frame's size in
 * points, with their pixels (fallback images, embedded bitmaps) at the
 * pixel density of the render.
 */
#ifndef PICTFILTER_PICTRENDER_H
#define PICTFILTER_PICTRENDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(PICTRENDER_BUILDING)
#define PICTRENDER_API __declspec(dllexport)
#else
#define PICTRENDER_API __declspec(dllimport)
#endif
#else
#define PICTRENDER_API __attribute__((visibility("default")))
#endif

/* The library's version, as "MAJOR.MINOR". */
PICTRENDER_API const char *pictrender_version(void);

typedef enum pictrender_status {
  PICTRENDER_OK = 0,
  PICTRENDER_ERROR_ARGUMENT = 1,    /* a null pointer, an option out of range, a wrong struct size */
  PICTRENDER_ERROR_IO = 2,          /* the input cannot be opened or read */
  PICTRENDER_ERROR_NOT_PICTURE = 3, /* no QuickDraw picture signature */
  PICTRENDER_ERROR_PICTURE = 4,     /* the filter could not read it to a drawing */
  PICTRENDER_ERROR_TOO_LARGE = 5,   /* the page or an image is above the pixel limit or the memory budget */
  PICTRENDER_ERROR_NO_MEMORY = 6,
  PICTRENDER_ERROR_WRITE = 7,       /* the write callback answered failure */
  PICTRENDER_ERROR_FILTER = 8,      /* the filter library cannot be loaded */
  /* The page was made and delivered (written, or in the caller's buffer),
   * but the picture could not be drawn whole: its data ends early (a
   * bitmap cut short keeps the rows it holds), or its reading stopped.
   * pictrender_error gives the reason. */
  PICTRENDER_PARTIAL = 9
} pictrender_status;

/* Defaults, defined here once for every front end. */
#define PICTRENDER_DEFAULT_MAX_PIXELS 268435456u /* 2^28, the largest embedded image */
#define PICTRENDER_DEFAULT_MAX_INPUT 2147483648u /* 2 GiB read from a stream that is not a regular file */
/* The memory budget of the desktop image loaders (gdk-pixbuf, Qt), which
 * open files they were handed, such as a download being thumbnailed. */
#define PICTRENDER_LOADER_MEMORY_BUDGET 268435456u /* 256 MiB */

/* The filter library the render library reads with, loaded at the first
 * call that needs it: PICTRENDER_OK with *text its path, or
 * PICTRENDER_ERROR_FILTER with *text why it cannot be loaded. Free *text
 * with pictrender_free. */
PICTRENDER_API pictrender_status pictrender_filter_library(char **text);

/* A status's name, such as "not a picture". */
PICTRENDER_API const char *pictrender_status_text(pictrender_status status);

typedef enum pictrender_format {
  PICTRENDER_FORMAT_PNG = 0,
  PICTRENDER_FORMAT_SVG = 1,
  PICTRENDER_FORMAT_PDF = 2
} pictrender_format;

typedef enum pictrender_fonts {
  /* The picture's own family when it is installed or a face of the same
   * metrics is, a printer face of about its measure for the screen fonts
   * that have none, else the generic family of its kind. */
  PICTRENDER_FONTS_MATCH = 0,
  /* Only the generic families (serif, sans-serif, monospace, symbol). */
  PICTRENDER_FONTS_GENERIC = 1
} pictrender_fonts;

/* How a document reads and paints; set by pictrender_options_init, then
 * changed field by field. */
typedef struct pictrender_options {
  uint32_t struct_size;   /* sizeof(pictrender_options) */
  uint32_t extensions;    /* the filter's drawing extensions, PF_EXT_... (default: all) */
  uint64_t max_pixels;    /* the largest embedded image, width x height (default 268435456) */
  /* Bytes a render may hold at once: its page of pixels (4 bytes a pixel,
   * twice that for a paging read), a working set of about 16 MB, the
   * bitmaps an SVG or PDF page records until it is written and a QuickTime
   * image while it is decoded; an embedded image asked for holds its own
   * pixels. The caller's own buffer is not counted. Beyond it the render
   * fails with PICTRENDER_ERROR_TOO_LARGE, before the memory is taken, and
   * the message says what was needed. 0: no bound but the pixel limit. */
  uint64_t memory_budget;
  int antialias;          /* 1: smooth edges (default); 0: QuickDraw's hard edges */
  int fonts;              /* a pictrender_fonts */
  /* The most bytes read from a descriptor that is not a regular file (a
   * pipe), which is read into memory (default PICTRENDER_DEFAULT_MAX_INPUT).
   * A caller built with the structure before this field (a smaller
   * struct_size) gets the default. */
  uint64_t max_input;
  /* The file type to read the input as: 0 (the default) takes it from the
   * picture signature and reads the picture as far as its drawing header
   * at the opening; one of the filter's file IDs (1510, 1506, 5004, or 5015
   * for one bitmap record) reads the input as that type, and the opening
   * checks and reads nothing: pictrender_get_info gives the file type and
   * an empty frame, and the calls that read it (pictrender_trace,
   * pictrender_embedded_count, pictrender_embedded_png) say what the filter
   * made of it. A caller built with the structure before this field gets 0. */
  int32_t file_type;
} pictrender_options;

PICTRENDER_API void pictrender_options_init(pictrender_options *options);

/* The picture file type the first bytes of a file give it: 1510 or 1506
 * (a version 1 or 2 signature behind a 512-byte header, or 1506 behind a
 * further 128-byte prefix) or 5004 (no header); 0 for anything else. The
 * first 656 bytes are enough. */
PICTRENDER_API int32_t pictrender_file_type(const void *bytes, size_t size);

typedef struct pictrender_document pictrender_document;

/* Opens a picture, of any of the picture file types (with or without the
 * 512-byte file header), reading as far as its drawing header. `options`
 * may be null for the defaults. On failure *document is null and, when
 * `error` is not null, *error is a message to free with pictrender_free. */
PICTRENDER_API pictrender_status pictrender_open_path(const char *path, const pictrender_options *options,
                                                      pictrender_document **document, char **error);
/* The descriptor is duplicated; the caller keeps its own. It must be a
 * regular file or anything that can be read to its end: it is then read
 * into memory, its first 656 bytes first (bytes that are no picture are
 * refused there, with PICTRENDER_ERROR_NOT_PICTURE) and the rest up to
 * `max_input` bytes in all (beyond, PICTRENDER_ERROR_TOO_LARGE). `name`
 * names the input in messages (may be null). */
PICTRENDER_API pictrender_status pictrender_open_fd(int fd, const char *name, const pictrender_options *options,
                                                    pictrender_document **document, char **error);
/* The bytes are copied. */
PICTRENDER_API pictrender_status pictrender_open_bytes(const void *data, size_t size, const char *name,
                                                       const pictrender_options *options,
                                                       pictrender_document **document, char **error);
PICTRENDER_API void pictrender_close(pictrender_document *document);

/* The message of the document's last failure ("" when none). */
PICTRENDER_API const char *pictrender_error(const pictrender_document *document);

/* Things the last render could not paint, or found wrong with the data,
 * one line each. */
PICTRENDER_API size_t pictrender_warning_count(const pictrender_document *document);
PICTRENDER_API const char *pictrender_warning(const pictrender_document *document, size_t index);

typedef struct pictrender_info {
  int32_t file_id;   /* 1510, 1506 or 5004 */
  int32_t version;   /* 1 or 2 */
  int32_t frame_left, frame_top, frame_right, frame_bottom; /* picture units */
  double resolution_x, resolution_y;                        /* picture units per inch */
  double width_points, height_points;                       /* the frame in points */
  uint32_t width_pixels, height_pixels;                     /* the page at scale 1 */
} pictrender_info;

PICTRENDER_API pictrender_status pictrender_get_info(const pictrender_document *document, pictrender_info *info);

/* What the picture holds, as one JSON object: version, file ID, frame,
 * resolution, counts of objects and text runs, fonts, every embedded
 * bitmap, pixel pattern and QuickTime image. Reads the whole picture.
 * Free *json with pictrender_free. */
PICTRENDER_API pictrender_status pictrender_info_json(pictrender_document *document, char **json);
/* The same as lines of text, as pictconv info prints them. */
PICTRENDER_API pictrender_status pictrender_info_text(pictrender_document *document, char **text);

typedef enum pictrender_background {
  PICTRENDER_BACKGROUND_WHITE = 0,      /* a white page, as the screen showed it */
  PICTRENDER_BACKGROUND_TRANSPARENT = 1, /* transparent where nothing was drawn */
  PICTRENDER_BACKGROUND_COLOR = 2        /* background_color where nothing was drawn */
} pictrender_background;

/* What a render makes; set by pictrender_render_options_init. Of scale,
 * dpi and width/height, the last one set wins in that order: a width or
 * height above 0 fits the page into it (aspect kept when the other is 0),
 * else a dpi above 0, else the scale. Options out of range (a background
 * not in the enum, a dpi that is negative or not finite, a struct size of 0
 * or larger than this library knows, a size that makes a page under one
 * pixel) are refused with PICTRENDER_ERROR_ARGUMENT and a message. */
typedef struct pictrender_render_options {
  uint32_t struct_size; /* sizeof(pictrender_render_options) */
  double scale;         /* pixels per picture unit (default 1) */
  double dpi;           /* pixels per inch; 0: by scale */
  uint32_t width, height;
  int background;       /* a pictrender_background */
  /* Above 0: read as a paging host does, going back to a checkpoint every
   * this many reads (the page comes out the same). Pixels only. */
  uint32_t checkpoints;
  uint32_t background_color; /* 0xRRGGBB, for PICTRENDER_BACKGROUND_COLOR (default 0xFFFFFF) */
} pictrender_render_options;

PICTRENDER_API void pictrender_render_options_init(pictrender_render_options *options);

/* The page's size in pixels for those options. */
PICTRENDER_API pictrender_status pictrender_page_size(const pictrender_document *document,
                                                      const pictrender_render_options *options, uint32_t *width,
                                                      uint32_t *height);

/* Renders into the caller's buffer: `height` rows of `stride` bytes, each
 * pixel R, G, B, A in that order, not premultiplied; width and height are
 * pictrender_page_size's. */
PICTRENDER_API pictrender_status pictrender_render_rgba(pictrender_document *document,
                                                        const pictrender_render_options *options, uint8_t *pixels,
                                                        size_t stride, size_t buffer_size);

typedef struct pictrender_image {
  uint32_t width, height;
  size_t stride;
  uint8_t *pixels; /* R, G, B, A, not premultiplied; free with pictrender_image_free */
} pictrender_image;

/* Renders into a buffer the library allocates. */
PICTRENDER_API pictrender_status pictrender_render_image(pictrender_document *document,
                                                         const pictrender_render_options *options,
                                                         pictrender_image *image);
PICTRENDER_API void pictrender_image_free(pictrender_image *image);

/* Receives the bytes of an output as they are made; answers 0 for success,
 * anything else to stop with PICTRENDER_ERROR_WRITE. */
typedef int (*pictrender_write_func)(void *closure, const uint8_t *data, size_t length);

/* Renders to PNG (the page's pixels, with its resolution recorded), SVG or
 * PDF (a page the size of the frame in points). */
PICTRENDER_API pictrender_status pictrender_render_to(pictrender_document *document,
                                                      const pictrender_render_options *options,
                                                      pictrender_format format, pictrender_write_func write,
                                                      void *closure);

/* The embedded bitmaps, pixel patterns and QuickTime images, in the order
 * the picture announces them. Reads the whole picture once. */
PICTRENDER_API pictrender_status pictrender_embedded_count(pictrender_document *document, size_t *count);

typedef struct pictrender_embedded_info {
  uint32_t index;    /* the filter's index of the object */
  int kind;          /* 0 bitmap, 1 pixel pattern, 2 QuickTime image */
  int32_t left, top, width, height; /* where the picture places it */
} pictrender_embedded_info;

/* Decodes embedded object `n` (0 .. count - 1) to pixels. */
PICTRENDER_API pictrender_status pictrender_embedded_image(pictrender_document *document, size_t n,
                                                           pictrender_embedded_info *info,
                                                           pictrender_image *image);

/* Told that the bytes written so far are void: the output begins again at
 * its first byte. Answers 0, or anything else to stop with
 * PICTRENDER_ERROR_WRITE. */
typedef int (*pictrender_restart_func)(void *closure);

/* Writes embedded object `n` (0 .. count - 1) as PNG through `write`, as
 * pictconv bitmaps writes it: a bitmap in its own kind (one-bit grey, a
 * palette of its own depth, RGB) while its rows arrive, a QuickTime image
 * decoded whole (RGB when opaque, else RGBA). A bitmap whose rows stop
 * before its height is written as RGBA, the rows that never came
 * transparent: the bytes of its first pass are then dropped by `restart`
 * and it is read again. With `restart` null every bitmap is written as
 * RGBA. `info`, `width` and `height` (the image's size in pixels) may be
 * null. The document's pixel limit and memory budget apply. */
PICTRENDER_API pictrender_status pictrender_embedded_png(pictrender_document *document, size_t n,
                                                         pictrender_embedded_info *info, uint32_t *width,
                                                         uint32_t *height, pictrender_write_func write,
                                                         pictrender_restart_func restart, void *closure);

enum {
  PICTRENDER_TRACE_JSON = 1,    /* one JSON object a line */
  PICTRENDER_TRACE_NO_ROWS = 2  /* scan lines by their length only */
};

/* Writes one line per host routine call the filter makes, as pictconv
 * trace prints them; the document's extensions apply. */
PICTRENDER_API pictrender_status pictrender_trace(pictrender_document *document, unsigned flags,
                                                  pictrender_write_func write, void *closure);

/* Containers: pictures kept as PICT resources in a resource fork, raw (a
 * .rsrc file, FILE/..namedfork/rsrc) or inside a MacBinary (I, II, III),
 * AppleSingle or AppleDouble (._FILE) file. A container is known by its
 * content: the AppleSingle/AppleDouble magic number, MacBinary's header
 * checks and CRC, a resource map that holds together. Each PICT resource is
 * one picture, read as a picture file with its 512-byte header (file ID
 * 1506, or 1510 for version 1) and through the document's limits; a
 * MacBinary file whose data fork is a picture is a picture, not a
 * container. A map that counts more than its bytes hold, or whose lists
 * overlap, is read as far as it holds together: what it could not place
 * is said by pictrender_container_error, and the rest is listed. */
typedef enum pictrender_container_kind {
  PICTRENDER_CONTAINER_NONE = 0, /* not a container: a picture, or anything else */
  PICTRENDER_CONTAINER_RESOURCE_FORK = 1,
  PICTRENDER_CONTAINER_MACBINARY = 2,
  PICTRENDER_CONTAINER_APPLESINGLE = 3,
  PICTRENDER_CONTAINER_APPLEDOUBLE = 4
} pictrender_container_kind;

/* A kind's name, such as "MacBinary" ("" for PICTRENDER_CONTAINER_NONE). */
PICTRENDER_API const char *pictrender_container_kind_text(pictrender_container_kind kind);

typedef struct pictrender_container pictrender_container;

#define PICTRENDER_RESOURCE_PICT 0x50494354u /* 'PICT' */

typedef struct pictrender_resource {
  uint32_t type;       /* four characters, the first in the high byte */
  char type_text[5];   /* the same as text, '?' for what is not printable */
  int32_t id;          /* -32768 .. 32767 */
  const char *name;    /* UTF-8, "" when it has none; the container's own */
  uint64_t offset;     /* the data's first byte in the file */
  uint64_t length;     /* its length in bytes */
  const char *error;   /* null, or why its data cannot be read (the container's own) */
} pictrender_resource;

/* Reads the headers and the resource map of the file (nothing more); a
 * file that is no container opens too, with kind PICTRENDER_CONTAINER_NONE
 * and no resources. On failure (the file cannot be read) *container is
 * null and *error (when `error` is not null) a message to free with
 * pictrender_free. */
PICTRENDER_API pictrender_status pictrender_container_open_path(const char *path, pictrender_container **container,
                                                                char **error);
/* The same for a regular file's descriptor (duplicated; the caller keeps
 * its own). `name` names the input in messages (may be null). */
PICTRENDER_API pictrender_status pictrender_container_open_fd(int fd, const char *name,
                                                              pictrender_container **container, char **error);
PICTRENDER_API void pictrender_container_close(pictrender_container *container);

PICTRENDER_API pictrender_container_kind pictrender_container_kind_of(const pictrender_container *container);
/* "" when the whole map could be read, else what was refused, naming the
 * file. */
PICTRENDER_API const char *pictrender_container_error(const pictrender_container *container);
/* Every resource of the map, of any type, in the map's order. */
PICTRENDER_API size_t pictrender_container_count(const pictrender_container *container);
PICTRENDER_API pictrender_status pictrender_container_resource(const pictrender_container *container, size_t n,
                                                               pictrender_resource *resource);
/* Opens resource `n` (a PICT resource) as a document, as pictrender_open_path
 * opens a file; messages name it "FILE (PICT ID)". A resource of another
 * type is PICTRENDER_ERROR_NOT_PICTURE; one whose data lies past the end of
 * the file, PICTRENDER_ERROR_PICTURE. The document does not need the
 * container to stay open. */
PICTRENDER_API pictrender_status pictrender_container_open_resource(const pictrender_container *container, size_t n,
                                                                    const pictrender_options *options,
                                                                    pictrender_document **document, char **error);

/* Frees a string the library returned. */
PICTRENDER_API void pictrender_free(void *pointer);

#ifdef __cplusplus
}
#endif

#endif
