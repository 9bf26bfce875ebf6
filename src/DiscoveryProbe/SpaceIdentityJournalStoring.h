#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// Where the identity journal keeps its one value between runs.
class SpaceIdentityJournalStoring {
public:
    virtual ~SpaceIdentityJournalStoring() = default;
    // None when nothing is stored.
    virtual std::optional<QByteArray> load() = 0;
    // False when the value could not be stored.
    virtual bool save(const QByteArray& data) = 0;
    // Why the store can be neither read nor written (say, its file is no regular file or too
    // large to read); none when it is usable.
    virtual std::optional<QString> unavailableReason() { return std::nullopt; }
};

} // namespace varnulo
