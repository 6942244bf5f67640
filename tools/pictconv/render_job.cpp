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
  // tolower takes unsigned char values or EOF; a negative char, from a byte above 0x7F, would be
  // undefined behaviour, hence the unsigned parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The write callback RunJob hands to the render library, with its OutputFile as the closure: 0
// reports the bytes written, 1 a failed write.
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
  // A value that is none of the three ends here and counts as PNG.
  return "png";
}

// On an unknown name *format keeps its old value.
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
  // A dot before the last slash belongs to a folder: in "out.d/page" the dot is at 3 and the slash
  // at 5, so there is no extension. "page." passes with an empty one, which ParseFormat refuses.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return ParseFormat(path.substr(dot + 1), format);
}

pictrender_container *OpenContainer(const std::string &input, std::string *error) {
  pictrender_container *container = nullptr;
  char *message = nullptr;
  pictrender_status status;
  if (IsReadAsStream(input)) {
    // A stream is kept in a file of its own, read once.
    int copy = StreamCopyOf(input, error);
    if (copy < 0) return nullptr;
    // The descriptor belongs to the kept copy, which later calls for the same path get again, so
    // it is not closed here.
    status = pictrender_container_open_fd(copy, input.c_str(), &container, &message);
  } else {
    status = pictrender_container_open_path(input.c_str(), &container, &message);
  }
  if (status != PICTRENDER_OK) {
    // The text is copied before the message is freed. "a.pct: cut" then becomes "a.pct: unreadable
    // (cut)", and a bare "cut" becomes "a.pct: cut", so the name appears once either way.
    std::string text = message ? message : pictrender_status_text(status);
    pictrender_free(message);
    std::string prefix = input + ": ";
    *error = text.compare(0, prefix.size(), prefix) == 0 ? prefix + "unreadable (" + text.substr(prefix.size()) + ")"
                                                          : prefix + text;
    return nullptr;
  }
  return container;
}

namespace {

// A failed open's message, naming `name` once.
std::string OpenMessage(const std::string &name, pictrender_status status, char *message) {
  std::string text = message ? message : pictrender_status_text(status);
  pictrender_free(message);
  // Messages name their input; one that cannot be opened says it is unreadable.
  std::string prefix = name + ": ";
  if (status == PICTRENDER_ERROR_IO && text.compare(0, prefix.size(), prefix) == 0)
    return prefix + "unreadable (" + text.substr(prefix.size()) + ")";
  if (text.compare(0, prefix.size(), prefix) != 0) return prefix + text;
  return text;
}

} // namespace

pictrender_document *OpenDocument(const std::string &input, const pictrender_options &options, std::string *error,
                                  long resource) {
  pictrender_document *doc = nullptr;
  char *message = nullptr;
  pictrender_status status;
  if (resource >= 0) {
    pictrender_container *container = OpenContainer(input, error);
    if (!container) return nullptr;
    status = pictrender_container_open_resource(container, static_cast<size_t>(resource), &options, &doc, &message);
        if (status != PICTRENDER_OK) {
      pictrender_resource r{};
      std::string name = input;
      // The lookup needs the container still open; if it fails, the message names the input alone.
      if (pictrender_container_resource(container, static_cast<size_t>(resource), &r) == PICTRENDER_OK)
        name = input + " (" + r.type_text + " " + std::to_string(r.id) + ")";
      *error = OpenMessage(name, status, message);
    }
    // Closed on success too, so the returned document is used after its container is gone.
    pictrender_container_close(container);
    return status == PICTRENDER_OK ? doc : nullptr;
  }
  if (IsReadAsStream(input)) {
    // A stream is kept in a file of its own, read once.
    std::unique_ptr<InputFile> copy = OpenInputFile(input, error);
    if (!copy) return nullptr;
    status = pictrender_open_fd(copy->fd(), input.c_str(), &options, &doc, &message);
  } else {
    status = pictrender_open_path(input.c_str(), &options, &doc, &message);
  }
  if (status != PICTRENDER_OK) {
    *error = OpenMessage(input, status, message);
    return nullptr;
  }
  return doc;
}

namespace {

// Fields not set here keep their values from pictrender_options_init. RunJob sets memory_budget
// itself once it holds a reservation.
pictrender_options DocumentOptions(const Job &job) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.extensions = job.extensions;
  options.max_pixels = job.maxPixels;
  options.max_input = StandardInputLimit();
  options.antialias = job.antialias ? 1 : 0;
  return options;
}

// Sizing and rendering both take their options from here, so the size told and the page drawn
// follow the same settings.
pictrender_render_options RenderOptions(const Job &job) {
  pictrender_render_options render;
  pictrender_render_options_init(&render);
  render.scale = job.scale;
  render.dpi = job.dpi;
  render.width = job.width;
  render.height = job.height;
  render.background = job.background;
  render.background_color = job.backgroundColor;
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
  pictrender_document *doc = OpenDocument(job.input, DocumentOptions(job), error, job.resource);
  if (!doc) return false;
  bool ok = DocumentPage(job, doc, width, height, error);
  pictrender_close(doc);
  return ok;
}

// Opens the input, sizes the page, opens the output, renders and commits. With a budget it closes
// the document after sizing, reserves memory and opens it again. Each return goes through finish,
// which sets the seconds, and an open document must be closed before it.
JobResult RunJob(const Job &job) {
  auto start = std::chrono::steady_clock::now();
  JobResult result;
  auto finish = [&]() -> JobResult & {
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  pictrender_options options = DocumentOptions(job);
  pictrender_document *doc = OpenDocument(job.input, options, &result.error, job.resource);
  if (!doc) return finish();
  std::string sizeError;
  result.sized = DocumentPage(job, doc, &result.width, &result.height, &sizeError);
  Reservation held;
  // The need is worked out from the page's size, so a budgeted job cannot go on without it.
  // Without a budget the job still tries to render, with sized false and sizeError dropped.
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
    // held is declared outside this block so that the reservation lasts through rendering and
    // Commit, until RunJob returns.
    held = Reservation(job.budget, need);
    options.memory_budget = need;
    doc = OpenDocument(job.input, options, &result.error, job.resource);
    if (!doc) return finish();
  }
  // Opened only after the input has opened and any reservation is made, so a failure in either
  // leaves the output unopened.
  std::unique_ptr<pfout::OutputFile> out = OpenOutput(job.output, job.outputOptions, &result.error);
  if (!out) {
    pictrender_close(doc);
    return finish();
  }
  pictrender_render_options render = RenderOptions(job);
  pictrender_status status = pictrender_render_to(doc, &render, job.format, WriteToOutput, out.get());
  // Warnings are read from the document, so they are collected before it is closed, whatever the
  // status.
  for (size_t i = 0; i < pictrender_warning_count(doc); ++i) result.warnings.push_back(pictrender_warning(doc, i));
  if (status == PICTRENDER_PARTIAL) {
    // The page drawn so far is written; the input is named with the reason.
    std::string reason = pictrender_error(doc), prefix = job.input + ": ";
    // "a.pct: cut short" is reduced to "cut short", giving "a.pct: partial: cut short" below. If
    // Commit fails, its own error stands and partial stays false.
    if (reason.compare(0, prefix.size(), prefix) == 0) reason = reason.substr(prefix.size());
    if (out->Commit(&result.error)) {
      result.partial = true;
      result.error = job.input + ": partial: " + reason;
    }
  } else if (status != PICTRENDER_OK) {
    // For a failure other than a write error, Commit is not called and the document's message is
    // the error.
    std::string message = pictrender_error(doc);
    // A failed write is the output's fault: Commit names it and its reason.
    if (status != PICTRENDER_ERROR_WRITE || out->Commit(&result.error)) result.error = message;
  } else {
    result.ok = out->Commit(&result.error);
  }
  // Worked out after the last Commit, so that a broken pipe met while committing counts as well.
  result.closedPipe = !result.ok && IsStandardStream(job.output) && out->error_number() == EPIPE;
  pictrender_close(doc);
  return finish();
}

} // namespace pictconv
