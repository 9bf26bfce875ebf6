#pragma once

#include <QByteArray>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace varnulo {

// What QSettings reads from an INI settings file: the one reader that decides what a file says,
// since every program of the project reads its settings through it.
class SettingsFileReading {
public:
    struct Values {
        // Every key QSettings lists, with the value it gives for it.
        QMap<QString, QVariant> values;
        QSettings::Status status = QSettings::NoError;
    };

    // The file at `path`. QSettings keeps what it read of a path for the process and may take a
    // rewrite of the same size within one tick of the file clock for the old text, so `path`
    // must be one no QSettings of this process has read before (a new temporary file).
    static Values ofFile(const QString& path);
    // `text`, read through a new private file in the system's temporary folder; none when that
    // file cannot be written.
    static std::optional<Values> ofText(const QByteArray& text);

    // Whether two values QSettings read are the same, also where QVariant's comparison says no
    // (a NaN, a type without comparison).
    static bool sameValue(const QVariant& a, const QVariant& b);
};

} // namespace varnulo
