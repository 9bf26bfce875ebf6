/*
 * Shared helpers for the fuzz targets: FUZZ_CHECK turns a broken property into an abort, which the
 * fuzzer records as a crash, and fuzzBytes wraps the raw input for the Qt-based decoders.
 */
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property that does not hold is a finding: report it and abort, as a sanitizer would.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (false)

inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    // The QByteArray owns a copy of the bytes, so a decoder may keep it after the call. The size
    // is narrowed from size_t to qsizetype.
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}
