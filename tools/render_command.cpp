// Not yet built: pictconv render lands with the renderer.
#include <cstdio>

#include "pictconv.h"

int RenderCommand(int, char **) {
  std::fprintf(stderr, "pictconv render: not built yet\n");
  return 1;
}
