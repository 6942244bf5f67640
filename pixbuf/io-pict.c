/* The gdk-pixbuf loader for QuickDraw pictures: a picture is gathered as
 * its bytes arrive and painted by libpictrender when the last of them is
 * in, at the size the caller chose once the frame was known. A picture is a
 * vector format, so a thumbnail is painted at the thumbnail's size, never at
 * the page's first.
 *
 * The page is white where the picture draws nothing, as the screen showed
 * it and as `pictconv render` writes it. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmodule.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <string.h>

#include "pictfilter/pictrender.h"

/* What the bytes are called in the library's messages; the prefix is left
 * out of the messages handed on (gdk-pixbuf names the file itself). */
#define PICT_INPUT_NAME "picture"

/* The loader holds at most PICTRENDER_LOADER_MEMORY_BUDGET: half for the
 * render (its page of pixels, its working set, what it decodes), half for
 * the pixbuf the page is copied into, which is never larger than the page.
 * A page that does not fit is refused before its memory is taken, with
 * GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY; the frame's size is still told, and
 * a smaller size may be asked for. */
#define PICT_RENDER_BUDGET (PICTRENDER_LOADER_MEMORY_BUDGET / 2)

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  GByteArray *bytes;
} PictContext;

static gint error_code_for(pictrender_status status) {
  switch (status) {
  case PICTRENDER_ERROR_NOT_PICTURE: return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
  case PICTRENDER_ERROR_PICTURE:
  case PICTRENDER_PARTIAL:
  case PICTRENDER_ERROR_IO: return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  case PICTRENDER_ERROR_TOO_LARGE:
  case PICTRENDER_ERROR_NO_MEMORY: return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  default: return GDK_PIXBUF_ERROR_FAILED;
  }
}

/* Sets *error from a failure of the library: its message without the
 * input's name in front, or the status's name when it gave none. */
static void set_error(GError **error, pictrender_status status, const char *message) {
  const char prefix[] = PICT_INPUT_NAME ": ";
  if (!message || !*message) message = pictrender_status_text(status);
  if (strncmp(message, prefix, sizeof prefix - 1) == 0) message += sizeof prefix - 1;
  g_set_error(error, GDK_PIXBUF_ERROR, error_code_for(status), "%s", message);
}

static void free_rendered(guchar *pixels, gpointer data) {
  (void)pixels;
  pictrender_image *image = data;
  pictrender_image_free(image);
  g_free(image);
}

/* Whether every pixel of the image is opaque. */
static gboolean is_opaque(const pictrender_image *image) {
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t *row = image->pixels + y * image->stride;
    for (uint32_t x = 0; x < image->width; ++x)
      if (row[4 * x + 3] != 255) return FALSE;
  }
  return TRUE;
}

/* The page rendered with `options` as a pixbuf that owns the library's
 * pixels: RGB for an opaque page, RGBA only for one that is transparent
 * somewhere. Null with *error set. A page the picture could not be drawn
 * whole on is given with *partial set to the reason (to free). */
static GdkPixbuf *render_page(pictrender_document *document, const pictrender_render_options *options,
                              char **partial, GError **error) {
  pictrender_image *image = g_new0(pictrender_image, 1);
  pictrender_status status = pictrender_render_image(document, options, image);
  if (status != PICTRENDER_OK && status != PICTRENDER_PARTIAL) {
    set_error(error, status, pictrender_error(document));
    g_free(image);
    return NULL;
  }
  if (image->width > G_MAXINT || image->height > G_MAXINT || image->stride > G_MAXINT) {
    set_error(error, PICTRENDER_ERROR_TOO_LARGE, NULL);
    free_rendered(NULL, image);
    return NULL;
  }
  if (status == PICTRENDER_PARTIAL) *partial = g_strdup(pictrender_error(document));
  gboolean alpha = !is_opaque(image);
  if (!alpha) {
    /* Each row packed to three bytes a pixel, in place. */
    for (uint32_t y = 0; y < image->height; ++y) {
      uint8_t *row = image->pixels + y * image->stride;
      for (uint32_t x = 0; x < image->width; ++x) memmove(row + 3 * x, row + 4 * x, 3);
    }
  }
  return gdk_pixbuf_new_from_data(image->pixels, GDK_COLORSPACE_RGB, alpha, 8, (int)image->width,
                                  (int)image->height, (int)image->stride, free_rendered, image);
}

/* The page at `width` x `height`, which keep the picture's proportions up
 * to the rounding of a pixel: the page is fitted into that box, and a page
 * a pixel larger (the frame's last part-covered row or column) loses it, a
 * page a pixel smaller is padded with white. A box of other proportions is
 * fitted too and left to gdk-pixbuf to stretch. */
static GdkPixbuf *render_at(pictrender_document *document, int natural_width, int natural_height, int width,
                            int height, char **partial, GError **error) {
  pictrender_render_options options;
  pictrender_render_options_init(&options);
  options.background = PICTRENDER_BACKGROUND_WHITE;
  if (width != natural_width || height != natural_height) {
    options.width = (uint32_t)width;
    options.height = (uint32_t)height;
  }
  GdkPixbuf *page = render_page(document, &options, partial, error);
  if (!page) return NULL;
  int page_width = gdk_pixbuf_get_width(page), page_height = gdk_pixbuf_get_height(page);
  if (page_width == width && page_height == height) return page;
  if (ABS(page_width - width) > 1 || ABS(page_height - height) > 1) return page;
  GdkPixbuf *fitted = gdk_pixbuf_new(GDK_COLORSPACE_RGB, gdk_pixbuf_get_has_alpha(page), 8, width, height);
  if (!fitted) {
    g_object_unref(page);
    set_error(error, PICTRENDER_ERROR_NO_MEMORY, NULL);
    return NULL;
  }
  gdk_pixbuf_fill(fitted, 0xFFFFFFFFu);
  gdk_pixbuf_copy_area(page, 0, 0, MIN(width, page_width), MIN(height, page_height), fitted, 0, 0);
  g_object_unref(page);
  return fitted;
}

static gpointer pict_begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                                GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error) {
  (void)error;
  PictContext *context = g_new0(PictContext, 1);
  context->size_func = size_func;
  context->prepared_func = prepared_func;
  context->updated_func = updated_func;
  context->user_data = user_data;
  context->bytes = g_byte_array_new();
  return context;
}

static gboolean pict_load_increment(gpointer data, const guchar *buf, guint size, GError **error) {
  (void)error;
  PictContext *context = data;
  if (size) g_byte_array_append(context->bytes, buf, size);
  return TRUE;
}

static gboolean pict_stop_load(gpointer data, GError **error) {
  PictContext *context = data;
  gboolean ok = FALSE;
  char *message = NULL;
  pictrender_document *document = NULL;
  pictrender_info info;
  GdkPixbuf *pixbuf = NULL;
  char *partial = NULL;
  int width = 0, height = 0;

  pictrender_options options;
  pictrender_options_init(&options);
  options.memory_budget = PICT_RENDER_BUDGET;
  pictrender_status status =
      pictrender_open_bytes(context->bytes->data, context->bytes->len, PICT_INPUT_NAME, &options, &document, &message);
  g_byte_array_free(context->bytes, TRUE);
  context->bytes = NULL;
  if (status != PICTRENDER_OK) {
    set_error(error, status, message);
    goto done;
  }
  status = pictrender_get_info(document, &info);
  if (status != PICTRENDER_OK) {
    set_error(error, status, pictrender_error(document));
    goto done;
  }
  /* The size at one pixel per picture unit is offered; a page too large
   * for that may still be painted at the size the caller chooses. */
  if (info.width_pixels == 0 || info.height_pixels == 0) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "the picture's frame is empty (%d,%d to %d,%d)", (int)info.frame_left, (int)info.frame_top,
                (int)info.frame_right, (int)info.frame_bottom);
    goto done;
  }
  if (info.width_pixels > G_MAXINT || info.height_pixels > G_MAXINT) {
    set_error(error, PICTRENDER_ERROR_TOO_LARGE, "the picture's frame is too large");
    goto done;
  }
  width = (int)info.width_pixels;
  height = (int)info.height_pixels;
  if (context->size_func) {
    context->size_func(&width, &height, context->user_data);
    /* A zero asks for the size alone. */
    if (width == 0 || height == 0) {
      ok = TRUE;
      goto done;
    }
    if (width < 0 || height < 0) {
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "a negative size was asked for");
      goto done;
    }
  }

  pixbuf = render_at(document, (int)info.width_pixels, (int)info.height_pixels, width, height, &partial, error);
  if (!pixbuf) goto done;
  if (context->prepared_func) context->prepared_func(pixbuf, NULL, context->user_data);
  if (context->updated_func)
    context->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                          context->user_data);
  g_object_unref(pixbuf);
  /* The page drawn so far has been handed on; the load still fails, as a
   * truncated image's does. */
  if (partial) set_error(error, PICTRENDER_PARTIAL, partial);
  else ok = TRUE;

done:
  g_free(partial);
  pictrender_free(message);
  pictrender_close(document);
  g_free(context);
  return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
  module->begin_load = pict_begin_load;
  module->load_increment = pict_load_increment;
  module->stop_load = pict_stop_load;
}

/* The picture's version opcode at byte 10, or at 522 behind the 512-byte
 * file header: 0x1101 for version 1, 0x001102FF0C00 for version 2. A prefix
 * is a C string, so the zero bytes are matched by the mask ('z') and the
 * bytes before the signature by 'x'. */
#define SKIP10 "xxxxxxxxxx"
#define SKIP100 SKIP10 SKIP10 SKIP10 SKIP10 SKIP10 SKIP10 SKIP10 SKIP10 SKIP10 SKIP10
#define SKIP522 SKIP100 SKIP100 SKIP100 SKIP100 SKIP100 SKIP10 SKIP10 "xx"
#define V2 "z\x11\x02\xff\x0cz"
#define V2_MASK "z    z"
#define V1 "\x11\x01"
#define V1_MASK "  "

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
  static GdkPixbufModulePattern signature[] = {
      {SKIP10 V2, SKIP10 V2_MASK, 100},   {SKIP522 V2, SKIP522 V2_MASK, 100},
      {SKIP10 V1, SKIP10 V1_MASK, 50},    {SKIP522 V1, SKIP522 V1_MASK, 50},
      {NULL, NULL, 0}};
  static gchar *mime_types[] = {"image/x-pict", NULL};
  static gchar *extensions[] = {"pict", "pct", "pic", NULL};

  info->name = "pict";
  info->signature = signature;
  info->description = "QuickDraw picture";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_SCALABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "";
}
