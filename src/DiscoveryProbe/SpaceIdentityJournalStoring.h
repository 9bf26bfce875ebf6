#pragma once

#include <QByteArray>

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
};

} // namespace varnulo
