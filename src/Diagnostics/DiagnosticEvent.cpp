#include "Diagnostics/DiagnosticEvent.h"

#include "Diagnostics/DiagnosticJsonCoding.h"

#include <array>

namespace varnulo {
namespace {

const std::array<QString, 4> levelNames = {
    QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warning"), QStringLiteral("error")};

const std::array<QString, 8> categoryNames = {
    QStringLiteral("app"),       QStringLiteral("inventory"), QStringLiteral("monitor"),
    QStringLiteral("reconciliation"), QStringLiteral("scheduler"), QStringLiteral("action"),
    QStringLiteral("permission"), QStringLiteral("storage")};

template<typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<QString, N>& names, const QString& raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

} // namespace

QString rawValue(DiagnosticLevel level) { return levelNames.at(static_cast<std::size_t>(level)); }

QString rawValue(DiagnosticCategory category) { return categoryNames.at(static_cast<std::size_t>(category)); }

std::optional<DiagnosticLevel> diagnosticLevelFromRaw(const QString& raw)
{
    return fromRaw<DiagnosticLevel>(levelNames, raw);
}

std::optional<DiagnosticCategory> diagnosticCategoryFromRaw(const QString& raw)
{
    return fromRaw<DiagnosticCategory>(categoryNames, raw);
}

QDateTime DiagnosticEvent::unspecifiedTimestamp()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

DiagnosticEvent DiagnosticEvent::now(DiagnosticLevel level, DiagnosticCategory category, QString message,
                                     QMap<QString, QString> context)
{
    DiagnosticEvent event;
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.level = level;
    event.category = category;
    event.message = std::move(message);
    event.context = std::move(context);
    return event;
}

bool DiagnosticEvent::hasUnspecifiedTimestamp() const
{
    return !timestamp.isValid() || timestamp == unspecifiedTimestamp();
}

size_t qHashDiagnosticContext(const QMap<QString, QString>& context, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    for (auto it = context.constBegin(); it != context.constEnd(); ++it) {
        seed = combine(seed, it.key());
        seed = combine(seed, it.value());
    }
    return seed;
}

size_t qHash(const DiagnosticEvent& event, size_t seed) noexcept
{
    seed = qHashMulti(seed, event.timestamp, event.level, event.category, event.message);
    return qHashDiagnosticContext(event.context, seed);
}

QByteArray encodeDiagnosticEvent(const DiagnosticEvent& event)
{
    return diagnosticjson::encode(event, nullptr);
}

std::optional<DiagnosticEvent> decodeDiagnosticEvent(const QByteArray& json)
{
    const auto object = diagnosticjson::parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    return diagnosticjson::decodeFields(*object);
}

} // namespace varnulo
