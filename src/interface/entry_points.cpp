// The entry points that set the filter up and answer questions: the routine
// table, the information queries, instances, host routines and user words.
#include <cstring>

#include "interface/instance.h"
#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "reader/reader.h"

extern "C" {

// Stands in the slot of a routine the host has not installed. Its address is what counts:
// InstalledRoutine compares a slot with it and reports no routine, so the typed wrappers skip the
// call.
PF_EXPORT void SODummy(void) {}

// The host knows the empty routine by three more names. An alias carries
// the attributes the compiler gives its target: an empty routine cannot
// throw.
PF_EXPORT void VwGetSectionData(void) __attribute__((alias("SODummy"), nothrow));
PF_EXPORT void VwSetSectionData(void) __attribute__((alias("SODummy"), nothrow));
PF_EXPORT void VwStreamReadRecord(void) __attribute__((alias("SODummy"), nothrow));

PF_EXPORT int32_t VwDoSpecial(void) { return 0; }

// Only the low 16 bits of the host version count, and higher versions fill more slots: version 25
// gets VwDoSpecial and nulls in slots 19 to 22, while slots 23 to 33 keep what they held. Slots 34
// and 35 are cleared before the version test, so they are null even for version 0.
PF_EXPORT void VwGetRtns(FilterRoutineTable *table, int32_t hostVersion) {
  uint16_t version = static_cast<uint16_t>(hostVersion);
  table->slot[34] = nullptr;
  table->slot[35] = nullptr;
  if (version == 0) return;
  PfRoutine *slot = table->slot;
  slot[PF_SLOT_STREAM_OPEN] = reinterpret_cast<PfRoutine>(&VwStreamOpen);
  slot[PF_SLOT_STREAM_SECTION] = reinterpret_cast<PfRoutine>(&VwStreamSection);
  slot[PF_SLOT_STREAM_READ] = reinterpret_cast<PfRoutine>(&VwStreamRead);
  slot[PF_SLOT_STREAM_TELL] = reinterpret_cast<PfRoutine>(&VwStreamTell);
  slot[PF_SLOT_STREAM_SEEK] = reinterpret_cast<PfRoutine>(&VwStreamSeek);
  slot[PF_SLOT_GET_INFO] = reinterpret_cast<PfRoutine>(&VwGetInfo);
  slot[PF_SLOT_GET_DATA] = reinterpret_cast<PfRoutine>(&VwGetData);
  slot[PF_SLOT_SET_DATA] = reinterpret_cast<PfRoutine>(&VwSetData);
  slot[PF_SLOT_LOCAL_UP] = reinterpret_cast<PfRoutine>(&VwLocalUp);
  slot[PF_SLOT_LOCAL_DOWN] = reinterpret_cast<PfRoutine>(&VwLocalDown);
  slot[PF_SLOT_ALLOC_PROC] = reinterpret_cast<PfRoutine>(&VwAllocProc);
  slot[PF_SLOT_FREE_PROC] = reinterpret_cast<PfRoutine>(&VwFreeProc);
  slot[PF_SLOT_SET_USER] = reinterpret_cast<PfRoutine>(&VwSetUser);
  slot[PF_SLOT_SET_SO_RTN] = reinterpret_cast<PfRoutine>(&VwSetSoRtn);
  slot[PF_SLOT_STREAM_CLOSE] = reinterpret_cast<PfRoutine>(&VwStreamClose);
  slot[15] = nullptr;
  slot[16] = nullptr;
  slot[PF_SLOT_DUMMY] = &SODummy;
  if (version >= 19) slot[PF_SLOT_DO_SPECIAL] = reinterpret_cast<PfRoutine>(&VwDoSpecial);
  if (version >= 23)
    for (int i = 19; i <= 22; ++i) slot[i] = nullptr;
  if (version >= 30)
    for (int i = 23; i <= 33; ++i) slot[i] = nullptr;
}

// Answers 1 for a known code, or 0 with the answer left untouched. The code decides how much is
// written, from 2 to 12 bytes, so the host must supply that much room; memcpy lets the buffer have
// any alignment.
PF_EXPORT int32_t VwGetInfo(void *answer, int32_t code) {
  auto put16 = [answer](uint16_t value) { std::memcpy(answer, &value, sizeof value); };
  auto put32 = [answer](uint32_t value) { std::memcpy(answer, &value, sizeof value); };
  switch (static_cast<uint16_t>(code)) {
  case 1: put16(kReportedSaveBlockSize); return 1;
  case 2: put16(kReportedStateSize); return 1;
  case 3: put16(0); return 1;
  case 4: put16(400); return 1;
  case 5: put16(440); return 1;
  case 6: put16(4); return 1;
  case 7: {
    const uint16_t ids[4] = {PF_FILE_PICT_V1, PF_FILE_PICT_V2, PF_FILE_PICT, PF_FILE_BITMAP};
    std::memcpy(answer, ids, sizeof ids);
    return 1;
  }
  case 8: std::memcpy(answer, __DATE__, 12); return 1; // "Mmm dd yyyy" and its NUL
  case 9: std::memcpy(answer, __TIME__, 9); return 1;  // "hh:mm:ss" and its NUL
  case 10: put16(0); return 1;
  case 11: put16(0); return 1;
  case 12: put32(0x12345678u); return 1;
  case 13: put32(0); return 1;
  default: return 0;
  }
}

PF_EXPORT PictInstance *VwAllocProc(void) {
  auto *inst = static_cast<PictInstance *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PictInstance)));
  if (!inst) return nullptr;
  inst->self = inst;
  return inst;
}

// Frees the block that self names and ignores a null instance. The histories and the font ID list
// are separate heap blocks, so VwStreamClose, which needs the instance, has to come first.
PF_EXPORT void VwFreeProc(PictInstance *instance) {
  if (instance && instance->self) HeapFree(GetProcessHeap(), 0, instance->self);
}

PF_EXPORT void VwLocalUp(HostFile *file, ReaderHandle *reader, PictInstance *instance) {
  *reader = CreateReader(file);
  // Wipes whatever VwSetSoRtn installed earlier, so the host must install its routines after this
  // call.
  ResetRoutineTable(instance);
}

PF_EXPORT void VwLocalDown(ReaderHandle reader, HostFile **file) {
  // Read before DestroyReader ends the handle. A null reader hands back a null file.
  HostFile *hostFile = reader ? reader->file : nullptr;
  if (reader) DestroyReader(reader);
  if (file) *file = hostFile;
}

PF_EXPORT void VwSetSoRtn(int32_t routineId, PfRoutine routine, PictInstance *instance) {
  // Keeps the low 16 bits, sign-extended: 0x10005 becomes 5, and 0xFFFF becomes -1, which
  // SlotOfRoutine turns away.
  int32_t id = static_cast<int16_t>(routineId & 0xFFFF);
  int slot = SlotOfRoutine(id);
  if (slot < 0) return;
  instance->routines.slot[slot] = routine ? routine : &SODummy;
}

// Both words go out as the last two arguments of the host calls; they are 0 until set, from the
// zeroed allocation.
PF_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, PictInstance *instance) {
  instance->userWord[0] = user1;
  instance->userWord[1] = user2;
}

} // extern "C"
