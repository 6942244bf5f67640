/* pictpng: renders a QuickDraw picture to a PNG file with libpictrender.
 *   pictpng PICTURE OUT.png [DPI]
 * Without DPI, the page has one pixel per picture unit. */
#include <stdio.h>
#include <stdlib.h>

#include <pictfilter/pictrender.h>

/* Passes the renderer's output to the FILE carried in closure. A short write returns 1 to report
   failure; 0 means every byte was taken. */
static int write_to_file(void *closure, const uint8_t *data, size_t length) {
  return fwrite(data, 1, length, (FILE *)closure) == length ? 0 : 1;
}

/* The picture is opened before the output file is created, so a picture that can't be opened
   leaves an existing OUT.png untouched. */
int main(int argc, char **argv) {
  pictrender_document *doc = NULL;
  pictrender_render_options render;
  pictrender_status status;
  char *error = NULL;
  FILE *out;
  size_t i;

  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s PICTURE OUT.png [DPI]\n", argv[0]);
    return 2;
  }
  status = pictrender_open_path(argv[1], NULL, &doc, &error);
  if (status != PICTRENDER_OK) {
    fprintf(stderr, "pictpng: %s\n", error ? error : pictrender_status_text(status));
    pictrender_free(error);
    return 1;
  }
  /* The defaults must be set first, since a DPI argument then replaces just that one field. */
  pictrender_render_options_init(&render);
  if (argc == 4) render.dpi = atof(argv[3]);
  out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    pictrender_close(doc);
    return 1;
  }
  status = pictrender_render_to(doc, &render, PICTRENDER_FORMAT_PNG, write_to_file, out);
  for (i = 0; i < pictrender_warning_count(doc); ++i) fprintf(stderr, "pictpng: warning: %s\n", pictrender_warning(doc, i));
  /* Buffered data may fail to reach the disk only at fclose, so its result counts as a write
     error, unless rendering has already failed. */
  if (fclose(out) != 0 && status == PICTRENDER_OK) status = PICTRENDER_ERROR_WRITE;
  if (status != PICTRENDER_OK) {
    fprintf(stderr, "pictpng: %s\n", pictrender_error(doc));
    remove(argv[2]);
  }
  pictrender_close(doc);
  return status == PICTRENDER_OK ? 0 : 1;
}
