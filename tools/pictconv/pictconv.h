// pictconv: trace, render and extract the bitmaps of QuickDraw pictures.
#ifndef PICTFILTER_TOOLS_PICTCONV_H
#define PICTFILTER_TOOLS_PICTCONV_H

int PictconvMain(int argc, char **argv);

// One subcommand; argv[0] is the command's name.
int TraceCommand(int argc, char **argv);
int BitmapsCommand(int argc, char **argv);
int RenderCommand(int argc, char **argv);
int InfoCommand(int argc, char **argv);

#endif
