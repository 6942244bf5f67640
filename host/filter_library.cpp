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
#ifndef PF_INSTALL_LIBDIR
#define PF_INSTALL_LIBDIR "/usr/local/lib"
#endif

namespace {

bool IsAbsolute(const std::string &path) {
#if defined(_WIN32)
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
#else
  return !path.empty() && path[0] == '/';
#endif
}

// `folder`/`fileName` when it names a readable file; folders that are not
// absolute never count, since they would be read against the working folder.
bool Candidate(const std::string &folder, const std::string &fileName, std::string *found) {
  if (folder.empty()) return false;
  std::string resolved;
  if (!os::ResolvePath(folder, &resolved) || !IsAbsolute(resolved)) return false;
  std::string path = resolved + "/" + fileName;
  if (!os::IsReadable(path)) return false;
  *found = path;
  return true;
}

} // namespace

// A library of this project, by absolute path only: from `envVar` when it
// is set (ignored in a setuid or setgid process); else beside the library
// holding this code, in the library folder of the program's install, beside
// the program in the build folder, or in the library folder this build
// installs into. Empty when none holds it.
std::string FindOwnLibrary(const char *envVar, const std::string &fileName) {
  if (const char *fromEnv = os::SecureGetenv(envVar); fromEnv && *fromEnv) {
    std::string named = fromEnv;
    std::string here;
    if (!IsAbsolute(named) && os::ResolvePath(".", &here)) named = here + "/" + named;
    return named;
  }
  std::string found;
  // A library built on this one (the render library, a module loaded into
  // another program) finds its fellows beside itself first.
  if (Candidate(os::ModuleFolder(reinterpret_cast<const void *>(&FindOwnLibrary)), fileName, &found)) return found;
  std::string folder = os::ProgramFolder();
  if (!folder.empty()) {
    // Installed: the library folder of the same prefix; then the build
    // folder, with the library beside the program.
    if (Candidate(folder + "/" PF_BIN_TO_LIBDIR, fileName, &found)) return found;
    if (Candidate(folder, fileName, &found)) return found;
  }
  if (Candidate(PF_INSTALL_LIBDIR, fileName, &found)) return found;
  return {};
}

std::string DefaultFilterPath() {
  std::string path = FindOwnLibrary("PICTFILTER_LIBRARY", PF_FILTER_SONAME);
  // Not found anywhere: the place it is installed to, which the message of
  // the failed load then names.
  return path.empty() ? std::string(PF_INSTALL_LIBDIR "/" PF_FILTER_SONAME) : path;
}

} // namespace pfhost
