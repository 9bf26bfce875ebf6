#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace varnulo {

// Severity of a diagnostic event; stored and logged as the case name.
struct DiagnosticLevelCases {
    Q_GADGET

public:
    enum class DiagnosticLevel {
        debug,
        info,
        warning,
        error,
    };
    Q_ENUM(DiagnosticLevel)
};
using DiagnosticLevel = DiagnosticLevelCases::DiagnosticLevel;

// Subsystem an event belongs to; stored and logged as the case name.
struct DiagnosticCategoryCases {
    Q_GADGET

public:
    enum class DiagnosticCategory {
        app,
        inventory,
        monitor,
        reconciliation,
        scheduler,
        action,
        permission,
        storage,
    };
    Q_ENUM(DiagnosticCategory)
};
using DiagnosticCategory = DiagnosticCategoryCases::DiagnosticCategory;

QString rawValue(DiagnosticLevel level);
QString rawValue(DiagnosticCategory category);
// Exactly one of the raw texts (case-sensitive, untrimmed) gives a value; anything else gives none.
std::optional<DiagnosticLevel> diagnosticLevelFromRaw(const QString& raw);
std::optional<DiagnosticCategory> diagnosticCategoryFromRaw(const QString& raw);

inline size_t qHash(DiagnosticLevel level, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(level), seed); }
inline size_t qHash(DiagnosticCategory category, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(category), seed);
}

// What a caller logs. Fill every field at the point of logging, with the current time as timestamp.
struct DiagnosticEvent {
    // 2001-01-01 00:00:00 UTC: the event carries no time and the logger stamps it with its clock.
    static QDateTime unspecifiedTimestamp();

    QDateTime timestamp = unspecifiedTimestamp();
    DiagnosticLevel level = DiagnosticLevel::info;
    DiagnosticCategory category = DiagnosticCategory::app;
    QString message;
    QMap<QString, QString> context;

    // True for the "no time given" instant (and for an invalid date-time, which cannot be stored).
    bool hasUnspecifiedTimestamp() const;

    // An event stamped with the current time.
    static DiagnosticEvent now(DiagnosticLevel level, DiagnosticCategory category, QString message,
                               QMap<QString, QString> context = {});

    friend bool operator==(const DiagnosticEvent&, const DiagnosticEvent&) = default;
};

size_t qHash(const DiagnosticEvent& event, size_t seed = 0) noexcept;

// Hash of a context map over all its pairs (shared by events and entries).
size_t qHashDiagnosticContext(const QMap<QString, QString>& context, size_t seed) noexcept;

// JSON form of an event: one compact object with the keys "category", "context", "level",
// "message", "timestamp" (no "id"). Nothing stores events in this form; it mirrors the entry form.
QByteArray encodeDiagnosticEvent(const DiagnosticEvent& event);
std::optional<DiagnosticEvent> decodeDiagnosticEvent(const QByteArray& json);

} // namespace varnulo

template<>
struct std::hash<varnulo::DiagnosticEvent> {
    size_t operator()(const varnulo::DiagnosticEvent& event) const noexcept { return varnulo::qHash(event); }
};
