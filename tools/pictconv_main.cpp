/*
 * Passes the arguments to PictconvMain and exits with its status.
 */
#include "pictconv.h"
int main(int argc, char **argv) { return PictconvMain(argc, argv); }
