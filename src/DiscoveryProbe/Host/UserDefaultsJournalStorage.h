#pragma once

#include "DiscoveryProbe/SpaceIdentityJournalStoring.h"

#include <QString>

namespace varnulo {

// The journal's value in the standard user defaults (QSettings, organisation and application
// "Varnulo") under a key of the probe's own.
class UserDefaultsJournalStorage : public SpaceIdentityJournalStoring {
public:
    static constexpr auto defaultsKey = "discoveryProbeSpaceIdentityJournal";
    // Larger stored values are not read.
    static constexpr qsizetype maximumBytes = 8 * 1024 * 1024;

    // `settingsFilePath`: the user defaults file, found without opening it (QSettings reads it
    // whole on creation).
    explicit UserDefaultsJournalStorage(QString settingsFilePath);

    std::optional<QByteArray> load() override;
    bool save(const QByteArray& data) override;
    std::optional<QString> unavailableReason() override;

private:
    QString m_settingsFilePath;
};

} // namespace varnulo
