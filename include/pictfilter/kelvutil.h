/*
 * The host's utility library: global options the filter may query.
 * Option 112 is the size of the filter's read buffer in KiB.
 * Option 113 is the extended-drawing mask: one bit per drawing extension
 * (PF_EXT_... in pictfilter.h). Unset, or 0, the filter draws exactly its
 * reference behaviour.
 */
#ifndef PICTFILTER_KELVUTIL_H
#define PICTFILTER_KELVUTIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KV_API __attribute__((visibility("default")))
#else
#define KV_API
#endif

#define KV_OPTION_READ_BUFFER_KIB 112
#define KV_OPTION_EXTENDED_DRAWING 113

/* Copies the option's value into `answer`, whose capacity in bytes is in
 * *size; on return *size holds the bytes written. Returns 0 when the option
 * is set and fits, non-zero otherwise. */
KV_API int32_t KvQueryOption(int32_t option, void *answer, uint32_t *size);

/* Host side: set option `option` to `size` bytes of `value` (at most 16);
 * a null value removes it. Returns 0 on success. */
KV_API int32_t KvSetOption(int32_t option, const void *value, uint32_t size);

/* Host side: set an option to one 32-bit value. */
KV_API int32_t KvSetOptionU32(int32_t option, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* PICTFILTER_KELVUTIL_H */
