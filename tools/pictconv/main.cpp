#include "output_file.h"
#include "pictconv.h"

int main(int argc, char **argv) {
  // Before any thread: interruptions are taken by the watcher, which removes
  // the temporary files of outputs in flight.
  pfout::WatchInterruptions();
  return PictconvMain(argc, argv);
}
