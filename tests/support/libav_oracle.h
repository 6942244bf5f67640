// libavcodec as the tests' oracle for QuickTime images: the object (opcode
// first) decoded by libavcodec into RGBA, for comparison with the host
// library's own decoders.
#ifndef PICTFILTER_TESTS_SUPPORT_LIBAV_ORACLE_H
#define PICTFILTER_TESTS_SUPPORT_LIBAV_ORACLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "pfhost_quicktime.h"
#include "quicktime/pfquicktime.h"

namespace libavoracle {

// One request decoded by libavcodec (the request names its decoder).
int Decode(const PfQuickTimeRequest *request, PfQuickTimeResult *result);

// The object decoded by libavcodec as the host library would ask it to:
// the image opaque outside the alpha modes, Apple Video's skipped blocks
// transparent. False with libavcodec's reason.
bool DecodeObject(const std::vector<uint8_t> &object, pfhost::DecodedBitmap *out, std::string *error);

} // namespace libavoracle

#endif
