/* A shared library planted where no library of this project belongs (the
 * working folder, a download folder): loading it runs its constructor,
 * which leaves a mark in the file $PF_PLANTED_MARK names. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMark(void) {
  const char *mark = getenv("PF_PLANTED_MARK");
  int fd = open(mark && *mark ? mark : "planted-module-ran", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (write(fd, "loaded\n", 7) < 0) {
    }
    close(fd);
  }
}
