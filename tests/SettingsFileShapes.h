#pragma once

#include "ScratchMount.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace varnulo::test {

// A hand-edited settings file of a shape every program that saves Varnulo.conf must keep.
struct SettingsFileShape {
    std::string name;
    QByteArray text;
    bool exists = true;
};
QList<SettingsFileShape> settingsFileShapes();

// How the file is kept.
enum class SettingsFileKind { plain, mode0644, link, readOnly };
inline constexpr SettingsFileKind settingsFileKinds[] = {SettingsFileKind::plain, SettingsFileKind::mode0644,
                                                         SettingsFileKind::link, SettingsFileKind::readOnly};
std::string nameOf(SettingsFileKind kind);

// A settings file of one shape, kept one way, in a temporary folder of its own.
class SettingsFileFixture {
public:
    SettingsFileFixture(const SettingsFileShape& shape, SettingsFileKind kind);

    // Empty when it is ready; else why not (a read-only mount needs the privilege to mount).
    const std::string& problem() const { return m_problem; }
    // Where programs find it: "Varnulo.conf", a link for SettingsFileKind::link.
    const QString& path() const { return m_path; }
    // Where its bytes are.
    const QString& file() const { return m_file; }
    QByteArray bytes() const;
    bool exists() const;
    bool pathIsLink() const;
    // Permission bits; 0 when there is no file.
    mode_t mode() const;
    mode_t modeAtStart() const { return m_modeAtStart; }

private:
    QTemporaryDir m_folder;
    QString m_path;
    QString m_file;
    std::string m_problem;
    mode_t m_modeAtStart = 0;
    std::optional<ScratchMount> m_readOnly;
};

// Why `after`, saved over `before` with `saved` (key, value as QSettings gives it back), breaks
// the rule; none when it keeps it. The rule: QSettings reads `after` with each saved key as saved
// and every other key as it read `before`; every line of `before` is in `after`, in its order,
// byte for byte, except the lines that set a saved key whose value changed, which keep everything
// around the value.
std::optional<std::string> savedAsWritten(const QByteArray& before, const QByteArray& after,
                                          const QList<std::pair<QString, QVariant>>& saved);

// `text` for a message, its line ends shown.
std::string visible(const QByteArray& text);

// What QSettings reads from `text`, key by key, as "key: value" lines for messages and comparison.
QString qsettingsReading(const QByteArray& text);

} // namespace varnulo::test
