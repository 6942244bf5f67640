/*
 * Turns a list of input names into strings and records the outcome of each input as a line of
 * JSON. The list is read in blocks and cut at a single end byte, with a name carried over from one
 * block to the next. On the way out, an entry is formatted by Line, whose free text goes through
 * JsonText, and AddLine appends the result. Open has to succeed before lines are added. A lock
 * lets several threads share one manifest, and the first failed write closes it to further lines.
 */
#include "batch_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool_common.h"

namespace pictconv {

bool ReadFileList(const std::string &path, bool nulSeparated, std::vector<std::string> *names, std::string *error) {
  bool fromStdin = IsStandardStream(path);
  int fd = fromStdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string name = fromStdin ? "standard input" : path;
  if (fd < 0) {
    *error = name + ": cannot read the list of inputs: " + std::strerror(errno);
    return false;
  }
  const char end = nulSeparated ? '\0' : '\n';
  // Lives outside the read loop because a name may straddle two blocks.
  std::string current;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = name + ": cannot read the list of inputs: " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != end) {
        current += buffer[i];
      } else {
        // A list written with CRLF line ends: the CR is no part of the name.
        if (!nulSeparated && !current.empty() && current.back() == '\r') current.pop_back();
        // An empty name, from a blank line or two end bytes in a row, is dropped here; the clear
        // after the move puts the string back into a known state.
        if (!current.empty()) names->push_back(std::move(current));
        current.clear();
      }
    }
  }
  // The last name may lack its end byte: "a\nb" still gives b. After a read error this partial
  // name is dropped, while names already completed stay in the caller's vector.
  if (!nulSeparated && !current.empty() && current.back() == '\r') current.pop_back();
  if (ok && !current.empty()) names->push_back(std::move(current));
  if (!fromStdin) ::close(fd);
  return ok;
}

std::string JsonText(const std::string &text) {
  std::string out = "\"";
  auto escaped = [&out](unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    out += hex;
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      escaped(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // A whole UTF-8 sequence passes as it is (no overlong form, no
      // surrogate, nothing above U+10FFFF).
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      bool valid = length > 0 && c <= 0xF4 && i + length <= text.size();
      // Testing valid first keeps the loop from reading past the end when the text stops inside a
      // sequence.
      for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid && length >= 3) {
        unsigned char d = static_cast<unsigned char>(text[i + 1]);
        // The second byte decides these cases: E0 80 would be overlong, ED A0 starts a surrogate,
        // F0 80 would be overlong and F4 90 lies above U+10FFFF.
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
          valid = false;
      }
      if (valid) {
        out.append(text, i, length);
        i += length;
      } else {
        escaped(c);
        ++i;
      }
    }
  }
  return out + "\"";
}

Manifest::~Manifest() {
  if (fd_ >= 0) ::close(fd_);
}

bool Manifest::Open(const std::string &path, std::string *error) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) {
    *error = path + ": cannot write the manifest: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string Manifest::Line(const ManifestEntry &e) {
  // The status is inserted without escaping, so it must not contain quotes or backslashes.
  std::string line = "{\"input\":" + JsonText(e.input) + ",\"output\":" + JsonText(e.output) + ",\"status\":\"" +
                     e.status + "\",\"error\":" + (e.error.empty() ? std::string("null") : JsonText(e.error));
  if (e.resource) {
    line += ",\"resource_id\":" + std::to_string(e.resourceId) + ",\"resource_name\":" + JsonText(e.resourceName);
  }
  if (e.sized)
    line += ",\"width\":" + std::to_string(e.width) + ",\"height\":" + std::to_string(e.height);
  else
    line += ",\"width\":null,\"height\":null";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", e.seconds);
  line += std::string(",\"seconds\":") + seconds + ",\"warnings\":[";
  for (size_t i = 0; i < e.warnings.size(); ++i) line += (i ? "," : "") + JsonText(e.warnings[i]);
  return line + "]}\n";
}

bool Manifest::Add(const ManifestEntry &entry, std::string *error) { return AddLine(Line(entry), error); }

bool Manifest::AddLine(const std::string &line, std::string *error) {
  // Covers the failure flag, the write and the taking back of a short write, so no other thread's
  // line can come between them.
  std::lock_guard<std::mutex> hold(lock_);
  // The error string is left untouched here; the reason was handed out by the call that failed.
  if (failed_) return false;
  // One write for the line: with O_APPEND it lands whole after whatever
  // the file holds. A short write (a full disk) is taken back.
  ssize_t n;
  do n = ::write(fd_, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(line.size())) return true;
  // A short write sets no errno, so a full disk is assumed.
  int err = n < 0 ? errno : ENOSPC;
  if (n > 0) {
    // If 30 of 80 bytes reached a file of 1000, the end is 1030 and the file is cut back to 1000.
    // On a pipe lseek fails with -1 and nothing is cut.
    off_t end = lseek(fd_, 0, SEEK_END);
    if (end >= n && ftruncate(fd_, end - n) != 0) err = errno;
  }
  failed_ = true;
  *error = path_ + ": cannot write the manifest: " + std::strerror(err);
  return false;
}

} // namespace pictconv
