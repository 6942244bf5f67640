// The render library's documents and containers as its C interface's two
// halves share them: the cairo-free half (pictrender.cpp: opening, reports,
// the trace, embedded objects, containers), which the browser module is built
// from too, and the painting half (pictrender_cairo.cpp).
#ifndef PICTFILTER_RENDER_DOCUMENT_H
#define PICTFILTER_RENDER_DOCUMENT_H

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pictfilter/pictrender.h"
#include "picture_source.h"
#include "resource_container.h"

struct pictrender_document {
  std::string name;
  pfrender::PictureSource source;
  pictrender_options options{};
  std::shared_ptr<pfhost::FilterApi> api;
  pictrender_info info{};
  std::string error;
  std::vector<std::string> warnings;
  int heldFd = -1; // a duplicate of an opened descriptor, read through /proc
  bool embeddedKnown = false;
  std::vector<pfhost::EmbeddedObject> embedded;

  ~pictrender_document() {
    if (heldFd >= 0) close(heldFd);
  }
};

struct pictrender_container {
  std::string name;
  pfrender::PictureSource source; // the whole file
  std::shared_ptr<int> heldFd;    // a duplicate of an opened descriptor, read through /proc
  pfrender::Container map;
};

namespace pfrender {

// A string the caller frees with pictrender_free (null without memory).
char *CopyString(const std::string &text);
// Keeps `message` as the document's error and answers `status`.
pictrender_status Fail(pictrender_document *doc, pictrender_status status, const std::string &message);
// Lists the document's embedded objects, once.
pictrender_status KnowEmbedded(pictrender_document *doc);
// Embedded object `n` (listing them first), with `info` (when given) filled
// in from it; null with `*status` and the document's error when there is
// no such object or no listing.
const pfhost::EmbeddedObject *EmbeddedAt(pictrender_document *doc, size_t n, pictrender_embedded_info *info,
                                         pictrender_status *status);

} // namespace pfrender

#endif
