#pragma once

#include "DiscoveryProbe/SpaceIdentityJournalStoring.h"
#include "DiscoveryProbe/SpaceIdentityRecord.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

namespace varnulo {

// Compares each sample's Space identities with the previous sample's, which it keeps across
// runs, and reports new, missing and changed identities.
class SpaceIdentityJournal {
public:
    using Records = QMap<QString, SpaceIdentityRecord>;

    explicit SpaceIdentityJournal(std::shared_ptr<SpaceIdentityJournalStoring> storage);

    // Empty when nothing is stored or the stored value does not decode.
    Records load() const;
    // False when the value could not be stored.
    bool save(const Records& records) const;
    // The journal lines for this sample; the sample then replaces the stored one, unless
    // `store` is false (a sample whose read failed). While the store is unusable the sample is
    // compared with this run's previous one, and that is said once.
    QStringList diff(const QList<SpaceIdentityRecord>& records, const QString& reason, bool store = true) const;

    // Keyed by identity; of two records with one identity the first is kept.
    static Records keyed(const QList<SpaceIdentityRecord>& records);
    static QStringList diffLines(const Records& previous, const Records& current, const QString& reason);
    static QByteArray encode(const Records& records);
    static std::optional<Records> decode(const QByteArray& data);

private:
    // What this run saw, shared by the copies of one journal.
    struct RunState {
        std::optional<Records> lastSample;
        bool storeFailed = false;
        bool unusableReported = false;
    };

    std::shared_ptr<SpaceIdentityJournalStoring> m_storage;
    std::shared_ptr<RunState> m_run = std::make_shared<RunState>();
};

} // namespace varnulo
