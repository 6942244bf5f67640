// Loading the filter by path, as a real host does: only VwGetRtns is fetched
// by name; every other entry point comes from the table it fills.
#include <cstdlib>

#include "os/os.h"
#include "pfhost.h"

namespace pfhost {

#if PF_LINKED_FILTER
// Where libraries cannot be loaded (WebAssembly), the filter is linked into
// the program and every path names it.
FilterApi::~FilterApi() = default;

std::shared_ptr<FilterApi> LoadFilter(const std::string &, std::string *error, int32_t hostVersion) {
  auto api = BindFilter(VwGetRtns, error, hostVersion);
  if (api) api->path = "(linked in)";
  return api;
}
#else
FilterApi::~FilterApi() {
  if (library) os::CloseLibrary(library);
}

std::shared_ptr<FilterApi> LoadFilter(const std::string &path, std::string *error, int32_t hostVersion) {
  std::string reason;
  void *library = os::OpenLibrary(path, &reason);
  if (!library) {
    if (error) *error = "cannot load the filter library " + path + ": " + reason;
    return nullptr;
  }
  auto getRtns = reinterpret_cast<VwGetRtnsFn>(os::FindRoutine(library, "VwGetRtns"));
  if (!getRtns) {
    os::CloseLibrary(library);
    if (error) *error = "the library " + path + " has no VwGetRtns";
    return nullptr;
  }
  auto api = BindFilter(getRtns, error, hostVersion);
  if (!api) {
    os::CloseLibrary(library);
    if (error) *error = "the library " + path + " filled no usable routine table";
    return nullptr;
  }
  api->library = library;
  api->path = path;
  return api;
}
#endif

std::shared_ptr<FilterApi> BindFilter(VwGetRtnsFn getRtns, std::string *error, int32_t hostVersion) {
  auto api = std::make_shared<FilterApi>();
  getRtns(&api->table, hostVersion);
  const PfRoutine *slot = api->table.slot;
  api->StreamOpen = reinterpret_cast<VwStreamOpenFn>(slot[PF_SLOT_STREAM_OPEN]);
  api->StreamSection = reinterpret_cast<VwStreamSectionFn>(slot[PF_SLOT_STREAM_SECTION]);
  api->StreamRead = reinterpret_cast<VwStreamReadFn>(slot[PF_SLOT_STREAM_READ]);
  api->StreamTell = reinterpret_cast<VwStreamTellFn>(slot[PF_SLOT_STREAM_TELL]);
  api->StreamSeek = reinterpret_cast<VwStreamSeekFn>(slot[PF_SLOT_STREAM_SEEK]);
  api->GetInfo = reinterpret_cast<VwGetInfoFn>(slot[PF_SLOT_GET_INFO]);
  api->GetData = reinterpret_cast<VwGetDataFn>(slot[PF_SLOT_GET_DATA]);
  api->SetData = reinterpret_cast<VwSetDataFn>(slot[PF_SLOT_SET_DATA]);
  api->LocalUp = reinterpret_cast<VwLocalUpFn>(slot[PF_SLOT_LOCAL_UP]);
  api->LocalDown = reinterpret_cast<VwLocalDownFn>(slot[PF_SLOT_LOCAL_DOWN]);
  api->AllocProc = reinterpret_cast<VwAllocProcFn>(slot[PF_SLOT_ALLOC_PROC]);
  api->FreeProc = reinterpret_cast<VwFreeProcFn>(slot[PF_SLOT_FREE_PROC]);
  api->SetUser = reinterpret_cast<VwSetUserFn>(slot[PF_SLOT_SET_USER]);
  api->SetSoRtn = reinterpret_cast<VwSetSoRtnFn>(slot[PF_SLOT_SET_SO_RTN]);
  api->StreamClose = reinterpret_cast<VwStreamCloseFn>(slot[PF_SLOT_STREAM_CLOSE]);
  api->Dummy = slot[PF_SLOT_DUMMY];
  if (!api->StreamOpen || !api->StreamRead || !api->AllocProc || !api->LocalUp || !api->SetSoRtn) {
    if (error) *error = "the filter filled no usable routine table";
    return nullptr;
  }
  return api;
}

#ifndef PF_FILTER_SONAME
#define PF_FILTER_SONAME "libpictfilter.so.0"
#endif
#ifndef PF_BIN_TO_LIBDIR
#define PF_BIN_TO_LIBDIR "../lib"
#endif

// A library of this project: from `envVar` when it is set; else beside the
// library holding this code, in the library folder of the program's
// install, or beside the program in the build folder; else by its bare name,
// wherever the dynamic loader looks.
std::string FindOwnLibrary(const char *envVar, const std::string &fileName) {
  if (const char *fromEnv = std::getenv(envVar); fromEnv && *fromEnv) return fromEnv;
  // A library built on this one (the render library, a module loaded into
  // another program) finds its fellows beside itself first.
  std::string own = os::ModuleFolder(reinterpret_cast<const void *>(&FindOwnLibrary));
  if (!own.empty()) {
    std::string beside = own + "/" + fileName;
    if (os::IsReadable(beside)) return beside;
  }
  std::string folder = os::ProgramFolder();
  if (!folder.empty()) {
    // Installed: the library folder of the same prefix.
    std::string libdir;
    if (os::ResolvePath(folder + "/" PF_BIN_TO_LIBDIR, &libdir)) {
      std::string installed = libdir + "/" + fileName;
      if (os::IsReadable(installed)) return installed;
    }
    // The build folder: the library beside the program.
    std::string beside = folder + "/" + fileName;
    if (os::IsReadable(beside)) return beside;
  }
  return fileName;
}

std::string DefaultFilterPath() { return FindOwnLibrary("PICTFILTER_LIBRARY", PF_FILTER_SONAME); }

} // namespace pfhost
