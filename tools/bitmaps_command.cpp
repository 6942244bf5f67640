// Not yet built: pictconv bitmaps lands with the raster work.
#include <cstdio>

#include "pictconv.h"

int BitmapsCommand(int, char **) {
  std::fprintf(stderr, "pictconv bitmaps: not built yet\n");
  return 1;
}
