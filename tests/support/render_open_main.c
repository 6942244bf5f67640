/* A host of the render library alone: renders the picture PATH to pixels
 * and prints the render's warnings, one a line, on standard error. Exits 0
 * when the page was made. */
#include <stdio.h>

#include "pictfilter/pictrender.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  pictrender_document *doc = NULL;
  char *error = NULL;
  pictrender_status status = pictrender_open_path(argv[1], NULL, &doc, &error);
  if (status != PICTRENDER_OK) {
    fprintf(stderr, "%s\n", error ? error : pictrender_status_text(status));
    pictrender_free(error);
    return 1;
  }
  pictrender_image image;
  status = pictrender_render_image(doc, NULL, &image);
  for (size_t i = 0; i < pictrender_warning_count(doc); ++i) fprintf(stderr, "%s\n", pictrender_warning(doc, i));
  if (status != PICTRENDER_OK) fprintf(stderr, "%s\n", pictrender_error(doc));
  pictrender_image_free(&image);
  pictrender_close(doc);
  return status == PICTRENDER_OK ? 0 : 1;
}
