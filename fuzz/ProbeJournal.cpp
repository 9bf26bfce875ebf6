// The discovery probe's journal as it reads it back from Varnulo.conf: whatever the file holds,
// a journal taken from it is a map of records that encodes and decodes the same, and storing that
// journal back into the same file reads back as stored.
#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"
#include "DiscoveryProbe/SpaceIdentityJournal.h"
#include "FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace varnulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QByteArray text = fuzzBytes(data, size);
    const std::optional<QByteArray> stored = UserDefaultsJournalStorage::journalIn(text);
    FUZZ_CHECK(!stored || stored->size() <= UserDefaultsJournalStorage::maximumBytes);
    const SpaceIdentityJournal::Records records = stored ? SpaceIdentityJournal::decode(*stored).value_or(SpaceIdentityJournal::Records{})
                                                         : SpaceIdentityJournal::Records{};
    const QByteArray encoded = SpaceIdentityJournal::encode(records);
    FUZZ_CHECK(SpaceIdentityJournal::decode(encoded) == records);

    const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size());
    }
    UserDefaultsJournalStorage storage(path);
    if (storage.save(encoded)) {
        FUZZ_CHECK(storage.load() == encoded);
    } else {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == text);
    }
    return 0;
}
