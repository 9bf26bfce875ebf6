#pragma once

#include "DiscoveryProbe/SpaceIdentityJournalStoring.h"

#include <QString>

namespace varnulo {

// The journal's value in the standard user defaults (the application's INI settings file, read as
// QSettings reads it) under a key of the probe's own. A save changes only that key's line.
class UserDefaultsJournalStorage : public SpaceIdentityJournalStoring {
public:
    static constexpr auto defaultsKey = "discoveryProbeSpaceIdentityJournal";
    // Larger stored values are not read.
    static constexpr qsizetype maximumBytes = 8 * 1024 * 1024;

    // `settingsFilePath`: the user defaults file, found without opening it.
    explicit UserDefaultsJournalStorage(QString settingsFilePath);

    // The journal a settings file's text holds; none when it holds none within the bound.
    static std::optional<QByteArray> journalIn(const QByteArray& settingsText);

    std::optional<QByteArray> load() override;
    bool save(const QByteArray& data) override;
    std::optional<QString> unavailableReason() override;

private:
    QString m_settingsFilePath;
};

} // namespace varnulo
