#pragma once

#include "Diagnostics/DiagnosticEvent.h"

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace varnulo {

// One stored event: the event with the id given when it was stored and the timestamp the logger settled on.
struct DiagnosticEntry {
    QUuid id;
    QDateTime timestamp;
    DiagnosticLevel level = DiagnosticLevel::info;
    DiagnosticCategory category = DiagnosticCategory::app;
    QString message;
    QMap<QString, QString> context;

    // The id as 36 hyphenated upper-case hexadecimal digits.
    QString idText() const;

    friend bool operator==(const DiagnosticEntry&, const DiagnosticEntry&) = default;
};

size_t qHash(const DiagnosticEntry& entry, size_t seed = 0) noexcept;

// Order of readings: ascending timestamp. Entries of the same time keep the order they are given
// in (the order of their day files, then of their lines), so sort with it stably.
bool diagnosticEntryPrecedes(const DiagnosticEntry& lhs, const DiagnosticEntry& rhs);

// The line form of an entry (without the line feed): one compact JSON object with the keys
// "category", "context", "id", "level", "message", "timestamp" in that order, keys sorted at
// every level, control characters and "/" escaped, timestamp in whole UTC seconds with "Z".
QByteArray encodeDiagnosticEntry(const DiagnosticEntry& entry);

// Reads one line back; none when the line is not an entry (missing key, wrong type, unknown level
// or category, malformed id, timestamp not an internet date-time without a fraction). Extra keys are ignored.
std::optional<DiagnosticEntry> decodeDiagnosticEntry(const QByteArray& json);

} // namespace varnulo

template<>
struct std::hash<varnulo::DiagnosticEntry> {
    size_t operator()(const varnulo::DiagnosticEntry& entry) const noexcept { return varnulo::qHash(entry); }
};
