// One picture to one output file, through the render library.
#include "render_job.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "tool_common.h"

namespace pictconv {

namespace {

std::string Lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

int WriteToOutput(void *closure, const uint8_t *data, size_t length) {
  return static_cast<pfout::OutputFile *>(closure)->Write(data, length) ? 0 : 1;
}

} // namespace

const char *FormatExtension(pictrender_format format) {
  switch (format) {
  case PICTRENDER_FORMAT_PNG: return "png";
  case PICTRENDER_FORMAT_SVG: return "svg";
  case PICTRENDER_FORMAT_PDF: return "pdf";
  }
  return "png";
}

bool ParseFormat(const std::string &name, pictrender_format *format) {
  std::string n = Lowered(name);
  if (n == "png") *format = PICTRENDER_FORMAT_PNG;
  else if (n == "svg") *format = PICTRENDER_FORMAT_SVG;
  else if (n == "pdf") *format = PICTRENDER_FORMAT_PDF;
  else return false;
  return true;
}

bool FormatForPath(const std::string &path, pictrender_format *format) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return ParseFormat(path.substr(dot + 1), format);
}

pictrender_document *OpenDocument(const std::string &input, const pictrender_options &options, std::string *error) {
  pictrender_document *doc = nullptr;
  char *message = nullptr;
  pictrender_status status;
  if (IsStandardStream(input)) {
    // Standard input is kept in a file of its own, read once.
    std::unique_ptr<pfhost::DiskFile> copy = OpenInputFile(input, error);
    if (!copy) return nullptr;
    status = pictrender_open_fd(copy->fd, input.c_str(), &options, &doc, &message);
  } else {
    status = pictrender_open_path(input.c_str(), &options, &doc, &message);
  }
  if (status != PICTRENDER_OK) {
    std::string text = message ? message : pictrender_status_text(status);
    pictrender_free(message);
    // Messages name their input; one that cannot be opened says it is unreadable.
    std::string prefix = input + ": ";
    if (status == PICTRENDER_ERROR_IO && text.compare(0, prefix.size(), prefix) == 0)
      text = prefix + "unreadable (" + text.substr(prefix.size()) + ")";
    else if (text.compare(0, prefix.size(), prefix) != 0)
      text = prefix + text;
    *error = text;
    return nullptr;
  }
  return doc;
}

namespace {

pictrender_options DocumentOptions(const Job &job) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.extensions = job.extensions;
  options.max_pixels = job.maxPixels;
  options.max_input = StandardInputLimit();
  return options;
}

pictrender_render_options RenderOptions(const Job &job) {
  pictrender_render_options render;
  pictrender_render_options_init(&render);
  render.scale = job.scale;
  render.dpi = job.dpi;
  render.checkpoints = job.checkpoints;
  return render;
}

bool DocumentPage(const Job &job, pictrender_document *doc, uint32_t *width, uint32_t *height, std::string *error) {
  pictrender_render_options render = RenderOptions(job);
  if (pictrender_page_size(doc, &render, width, height) == PICTRENDER_OK) return true;
  std::string message = pictrender_error(doc);
  *error = message.empty() ? job.input + ": the page's size cannot be told" : message;
  return false;
}

} // namespace

bool PageSize(const Job &job, uint32_t *width, uint32_t *height, std::string *error) {
  pictrender_document *doc = OpenDocument(job.input, DocumentOptions(job), error);
  if (!doc) return false;
  bool ok = DocumentPage(job, doc, width, height, error);
  pictrender_close(doc);
  return ok;
}

JobResult RunJob(const Job &job) {
  auto start = std::chrono::steady_clock::now();
  JobResult result;
  auto finish = [&]() -> JobResult & {
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  pictrender_options options = DocumentOptions(job);
  pictrender_document *doc = OpenDocument(job.input, options, &result.error);
  if (!doc) return finish();
  std::string sizeError;
  result.sized = DocumentPage(job, doc, &result.width, &result.height, &sizeError);
  Reservation held;
  if (job.budget && !result.sized) {
    result.error = sizeError;
    pictrender_close(doc);
    return finish();
  }
  if (job.budget) {
    // The page and a working set, reserved from what the other jobs leave;
    // the document is opened again to render within that much.
    uint64_t need = JobNeed(result.width, result.height, job.format);
    std::string reason;
    pictrender_close(doc);
    if (!job.budget->Reserve(need, &reason)) {
      result.error = job.input + ": " + reason;
      return finish();
    }
    held = Reservation(job.budget, need);
    options.memory_budget = need;
    doc = OpenDocument(job.input, options, &result.error);
    if (!doc) return finish();
  }
  std::unique_ptr<pfout::OutputFile> out = OpenOutput(job.output, job.outputOptions, &result.error);
  if (!out) {
    pictrender_close(doc);
    return finish();
  }
  pictrender_render_options render = RenderOptions(job);
  pictrender_status status = pictrender_render_to(doc, &render, job.format, WriteToOutput, out.get());
  for (size_t i = 0; i < pictrender_warning_count(doc); ++i) result.warnings.push_back(pictrender_warning(doc, i));
  if (status != PICTRENDER_OK) {
    std::string message = pictrender_error(doc);
    // A failed write is the output's fault: Commit names it and its reason.
    if (status != PICTRENDER_ERROR_WRITE || out->Commit(&result.error)) result.error = message;
  } else {
    result.ok = out->Commit(&result.error);
  }
  result.closedPipe = !result.ok && IsStandardStream(job.output) && out->error_number() == EPIPE;
  pictrender_close(doc);
  return finish();
}

} // namespace pictconv
