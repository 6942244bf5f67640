#include <csignal>

#include "output_file.h"
#include "pictconv.h"

int main(int argc, char **argv) {
  // Before any thread: interruptions are taken by the watcher, which removes
  // the temporary files of outputs in flight.
  pfout::WatchInterruptions();
  // A reader that goes away is seen as a failed write (EPIPE), which the
  // commands answer quietly, rather than as a signal that ends a batch.
  signal(SIGPIPE, SIG_IGN);
  return PictconvMain(argc, argv);
}
