/*
 * pictobjects: prints the drawing objects of a QuickDraw picture, one line
 * each: the object's name and the 32-bit values of its record; text runs
 * print as their characters. A small host of the filter in plain C99: it
 * links the filter, gives it a file and a few routines, and reads the
 * picture through the table of entry points.
 *
 *   pictobjects FILE
 *
 * Exit status: 0 the picture was read to its end, 1 it could not be, 2 usage.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pictfilter/pictfilter.h>

/* The host's file: the filter's operations first, then our own fields. */
typedef struct DiskFile {
  HostFile ops;
  FILE *stream;
} DiskFile;

static int32_t DiskRead(HostFile *file, void *buffer, uint32_t wanted, uint32_t *got) {
  DiskFile *disk = (DiskFile *)file;
  size_t n = fread(buffer, 1, wanted, disk->stream);
  *got = (uint32_t)n;
  return n == 0 && ferror(disk->stream) ? -1 : 0;
}

static int32_t DiskSeek(HostFile *file, int32_t whence, int32_t offset) {
  DiskFile *disk = (DiskFile *)file;
  int how = whence == PF_SEEK_SET ? SEEK_SET : whence == PF_SEEK_CUR ? SEEK_CUR : SEEK_END;
  return fseek(disk->stream, offset, how) == 0 ? 0 : -1;
}

static int32_t DiskTell(HostFile *file, uint32_t *position) {
  long at = ftell(((DiskFile *)file)->stream);
  if (at < 0) return -1;
  *position = (uint32_t)at;
  return 0;
}

static int32_t DiskQuery(HostFile *file, int32_t code, int32_t argument) {
  (void)file;
  (void)code;
  (void)argument;
  return 0; /* no 64-bit operations */
}

/* What the routines below keep between calls. The user words are 32-bit,
 * too narrow for a pointer, so the one document this program reads is
 * reached through a static pointer. */
typedef struct Reading {
  int ended;     /* the end-of-picture break came */
  int dataEnded; /* the filter reported that the data ran out */
  int inText;
  unsigned long objects;
} Reading;

static Reading *reading;

static const char *ObjectName(int32_t code) {
  switch (code) {
  case DrawObjEllipse: return "DrawObjEllipse";
  case DrawObjLine: return "DrawObjLine";
  case DrawObjPolyBegin: return "DrawObjPolyBegin";
  case DrawObjPolyEnd: return "DrawObjPolyEnd";
  case DrawObjRectangle: return "DrawObjRectangle";
  case DrawObjClipBegin: return "DrawObjClipBegin";
  case DrawObjClipEnd: return "DrawObjClipEnd";
  case DrawObjRoundRect: return "DrawObjRoundRect";
  case DrawObjTextOrigin: return "DrawObjTextOrigin";
  case DrawObjPolyPoints: return "DrawObjPolyPoints";
  case DrawObjArc: return "DrawObjArc";
  case DrawObjPie: return "DrawObjPie";
  case DrawObjMoveTo: return "DrawObjMoveTo";
  case DrawObjLineTo: return "DrawObjLineTo";
  case DrawObjTextBegin: return "DrawObjTextBegin";
  case DrawObjTextEnd: return "DrawObjTextEnd";
  default: return "DrawObjUnknown";
  }
}

static int32_t OnDrawObject(int32_t code, int32_t size, const void *data, uint32_t user1, uint32_t user2) {
  (void)user1;
  (void)user2;
  if (reading->inText) putchar('\n');
  reading->inText = 0;
  reading->objects++;
  printf("%s", ObjectName(code));
  if (data && size > 0) {
    const unsigned char *bytes = (const unsigned char *)data;
    for (int32_t at = 0; at + 4 <= size; at += 4) {
      int32_t value;
      memcpy(&value, bytes + at, 4);
      printf(" %ld", (long)value);
    }
  }
  putchar('\n');
  return 0;
}

static int32_t OnTextChar(uint32_t ch, uint32_t user1, uint32_t user2) {
  (void)user1;
  (void)user2;
  if (!reading->inText) fputs("  text ", stdout);
  reading->inText = 1;
  putchar(ch >= 0x20 && ch < 0x7F ? (int)ch : '?');
  return 0;
}

static int32_t OnBreak(int32_t kind, int32_t zero, uint32_t user1, uint32_t user2) {
  (void)zero;
  (void)user1;
  (void)user2;
  if (kind != SO_BREAK_END) return 0; /* go on with the next object */
  reading->ended = 1;
  return 1;
}

static int32_t OnAbort(int32_t code, uint32_t user1, uint32_t user2) {
  (void)user1;
  (void)user2;
  if (code == SO_ABORT_DATA_END) reading->dataEnded = 1;
  return 0;
}

/* The file ID from the picture's version signature: at byte 10 with no file
 * header, at 522 behind the 512-byte header, at 650 behind a further 128. */
static int32_t DetectFileId(FILE *stream) {
  static const long starts[3] = {0, 512, 640};
  for (int i = 0; i < 3; ++i) {
    unsigned char sig[6] = {0};
    if (fseek(stream, starts[i] + 10, SEEK_SET) != 0 || fread(sig, 1, 6, stream) < 2) continue;
    int v1 = sig[0] == 0x11 && sig[1] == 0x01;
    int v2 = memcmp(sig, "\x00\x11\x02\xFF\x0C\x00", 6) == 0;
    if (!v1 && !v2) continue;
    if (starts[i] == 0) return PF_FILE_PICT;
    return v1 ? PF_FILE_PICT_V1 : PF_FILE_PICT_V2;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: pictobjects FILE\n");
    return 2;
  }
  DiskFile disk;
  memset(&disk, 0, sizeof disk);
  disk.ops.read = DiskRead;
  disk.ops.seek = DiskSeek;
  disk.ops.tell = DiskTell;
  disk.ops.query = DiskQuery;
  disk.stream = fopen(argv[1], "rb");
  if (!disk.stream) {
    perror(argv[1]);
    return 1;
  }
  int32_t fileId = DetectFileId(disk.stream);
  if (fileId == 0 || fseek(disk.stream, 0, SEEK_SET) != 0) {
    fprintf(stderr, "%s: not a QuickDraw picture\n", argv[1]);
    fclose(disk.stream);
    return 1;
  }

  FilterRoutineTable table;
  memset(&table, 0, sizeof table);
  VwGetRtns(&table, 30);
  VwStreamOpenFn streamOpen = (VwStreamOpenFn)table.slot[PF_SLOT_STREAM_OPEN];
  VwStreamSectionFn streamSection = (VwStreamSectionFn)table.slot[PF_SLOT_STREAM_SECTION];
  VwStreamReadFn streamRead = (VwStreamReadFn)table.slot[PF_SLOT_STREAM_READ];
  VwStreamCloseFn streamClose = (VwStreamCloseFn)table.slot[PF_SLOT_STREAM_CLOSE];
  VwAllocProcFn allocProc = (VwAllocProcFn)table.slot[PF_SLOT_ALLOC_PROC];
  VwFreeProcFn freeProc = (VwFreeProcFn)table.slot[PF_SLOT_FREE_PROC];
  VwLocalUpFn localUp = (VwLocalUpFn)table.slot[PF_SLOT_LOCAL_UP];
  VwLocalDownFn localDown = (VwLocalDownFn)table.slot[PF_SLOT_LOCAL_DOWN];
  VwSetSoRtnFn setSoRtn = (VwSetSoRtnFn)table.slot[PF_SLOT_SET_SO_RTN];
  VwSetUserFn setUser = (VwSetUserFn)table.slot[PF_SLOT_SET_USER];

  int status = 1;
  Reading state = {0, 0, 0, 0};
  reading = &state;
  PictInstance *instance = allocProc();
  ReaderHandle reader = NULL;
  if (instance) localUp(&disk.ops, &reader, instance);
  if (!instance || !reader) {
    fprintf(stderr, "%s: the filter has no memory for a document\n", argv[1]);
  } else {
    setSoRtn(SO_DRAW_OBJECT, (PfRoutine)OnDrawObject, instance);
    setSoRtn(SO_TEXT_CHAR, (PfRoutine)OnTextChar, instance);
    setSoRtn(SO_BREAK, (PfRoutine)OnBreak, instance);
    setSoRtn(SO_ABORT, (PfRoutine)OnAbort, instance);
    setUser(0, 0, instance);
    FileInfoRecord info;
    memset(&info, 0, sizeof info);
    int32_t opened = streamOpen(reader, fileId, 0, &info, instance);
    if (opened != PF_OPEN_OK) {
      fprintf(stderr, "%s: the filter refused the picture (%ld)\n", argv[1], (long)opened);
    } else {
      streamSection(reader, instance);
      /* Every break but the last is answered "go on", so a call reads on
       * until the picture ends; the bound guards against data that never
       * does. */
      for (int calls = 0; calls < 1000 && !state.ended && !state.dataEnded; ++calls) streamRead(reader, instance);
      if (state.inText) putchar('\n');
      printf("%lu objects\n", state.objects);
      if (state.ended) status = 0;
      else fprintf(stderr, "%s: the picture ends before its end opcode\n", argv[1]);
    }
    streamClose(reader, instance);
  }
  if (reader) {
    HostFile *back = NULL;
    localDown(reader, &back);
  }
  if (instance) freeProc(instance);
  fclose(disk.stream);
  return status;
}
