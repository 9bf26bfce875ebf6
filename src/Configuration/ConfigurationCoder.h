#pragma once

#include "Configuration/AppConfiguration.h"

#include <QByteArray>
#include <QJsonObject>

namespace varnulo {

// The JSON form of the configuration document. Reading is strict (DecodingError names the
// offending key path); optionals read null like absent and are omitted when written.
class ConfigurationCoder {
public:
    // Any layout and key order; unknown keys are ignored. Does not check the schema version.
    static AppConfiguration decode(const QByteArray& data);
    // Pretty-printed, keys in ascending order. Throws EncodingError for a non-finite timeout.
    static QByteArray encode(const AppConfiguration& configuration);
    static QJsonObject toJson(const AppConfiguration& configuration);
};

} // namespace varnulo
