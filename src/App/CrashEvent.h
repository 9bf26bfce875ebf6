#pragma once

#include "App/CrashFrame.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace varnulo {

// One exception of a crash event (for a fatal signal: the signal).
struct CrashException {
    QString type;
    QString value;
    QList<CrashFrame> frames;

    friend bool operator==(const CrashException&, const CrashException&) = default;
};

// A crash report as the before-send hook sees it. Context values are QVariant texts, numbers,
// Booleans, nested QVariantMaps or QVariantLists.
struct CrashEvent {
    QString eventId;
    QDateTime timestamp;
    QString level;
    QString platform;
    QString release;
    QString distribution;
    QString environment;
    std::optional<QString> message;
    QList<CrashException> exceptions;

    std::optional<QVariantMap> user;
    std::optional<QVariantMap> request;
    std::optional<QVariantMap> extra;
    std::optional<QVariantList> breadcrumbs;
    std::optional<QString> serverName;
    std::optional<QString> transaction;
    std::optional<QMap<QString, QString>> tags;
    std::optional<QMap<QString, QVariantMap>> contexts;

    // The JSON document sent to the endpoint; absent fields are left out.
    QByteArray toJson() const;
    static std::optional<CrashEvent> fromJson(const QByteArray& json);
};

} // namespace varnulo
