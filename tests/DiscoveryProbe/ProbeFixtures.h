#pragma once

#include "DiscoveryProbe/SpaceIdentityJournalStoring.h"

#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace varnulo::test {

// A window-server Space dictionary.
QVariantMap space(std::optional<qint64> managedID, const QString& uuid = {}, qint64 type = 0);
// A display dictionary whose current Space is `current`.
QVariantMap display(const QString& identifier, std::optional<qint64> current, const QList<QVariantMap>& spaces);
QVariant payload(const QList<QVariantMap>& displays);

// Lines that start with `prefix`.
QStringList linesStartingWith(const QStringList& lines, const QString& prefix);

// The journal's value kept in memory.
class MemoryJournalStorage : public SpaceIdentityJournalStoring {
public:
    std::optional<QByteArray> load() override { return stored; }
    bool save(const QByteArray& data) override
    {
        ++saves;
        if (failSaves) {
            return false;
        }
        stored = data;
        return true;
    }

    std::optional<QString> unavailableReason() override { return unavailable; }

    std::optional<QByteArray> stored;
    int saves = 0;
    bool failSaves = false;
    std::optional<QString> unavailable;
};

} // namespace varnulo::test
