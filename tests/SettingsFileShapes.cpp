/*
 * Supplies hand-edited settings file shapes and the ways such a file can be kept, builds each
 * pairing in a temporary folder of its own, and judges whether a save kept the file as the user
 * wrote it. SettingsFileFixture lays out config/Varnulo/Varnulo.conf, either as a plain file or as
 * a link into a dotfiles folder, and sets its permission bits. It records the starting mode, then
 * covers the folder with a read-only mount when asked. savedAsWritten first compares what
 * SettingsFileReading reads from the text before and after, key by key. It then walks the physical
 * lines of the old text in order, looking for each in the new text either unchanged or with only a
 * changed key's value re-encoded; visible and qsettingsReading turn text into message strings.
 */
#include "SettingsFileShapes.h"

#include "Support/SettingsFileReading.h"
#include "Support/SettingsFileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace varnulo::test {
namespace {

// Splits on LF, CR or a CRLF pair, so all three line-end styles give the same lines: "a\r\nb\r"
// and "a\nb" both give "a" and "b". A last line with no line end is kept, but a text ending in a
// line end adds no empty line after it, and an empty text gives no lines.
QList<QByteArray> physicalLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\n' || c == '\r') {
            lines.append(line);
            line.clear();
            // A CRLF pair is one line end; skipping its LF keeps it from ending a second, empty
            // line.
            if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
                ++i;
            }
        } else {
            line += c;
        }
    }
    // Only a non-empty tail is a line of its own; a blank line ended by a terminator was already
    // appended in the loop.
    if (!line.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

// Puts a saved value in the form QSettings gives back after reading a file: byte arrays stay
// bytes, anything else becomes its QString, so an int 500 compares as the text "500".
QVariant asRead(const QVariant& value)
{
    return value.typeId() == QMetaType::QByteArray ? value : QVariant(value.toString());
}

// Text for failure messages: "(none)" for an absent value, percent-encoded bytes with space,
// braces, quote, colon and comma left readable, or else the type name and string form.
std::string show(const QVariant& value)
{
    if (!value.isValid()) {
        return "(none)";
    }
    if (value.typeId() == QMetaType::QByteArray) {
        return "bytes " + value.toByteArray().toPercentEncoding(" {}\":,").toStdString();
    }
    return std::string(value.typeName()) + " " + value.toString().toStdString();
}

} // namespace

// exists defaults to true, so only "no file" has no file, while "empty" is a file of zero bytes;
// the other shapes cover comments, quoting, odd line ends, repeated keys, unterminated values and
// a leading byte-order mark.
QList<SettingsFileShape> settingsFileShapes()
{
    return {
        {"no file", QByteArray(), false},
        {"empty", ""},
        {"comment lines", "; my settings, kept in my dotfiles\n; the delay suits my slow machine\n\n[General]\n"
                          "automationPaused=false\nmyNote=hello\n\n[Mine]\n; not Varnulo's\nkey=value\n"},
        {"a comment after a value", "[General]\nautomationPaused=false ; keep running, see notes.txt\n"
                                    "postSwitchDelayMilliseconds = 4000 ; my hand value\nmyNote=x ; mine\n"},
        {"quoted values", "[General]\npostSwitchDelayMilliseconds=\"300\"\nmenuBarDisplayMode=\"iconOnly\" ; quoted\n"
                          "myNote=\"a;b\"\n"},
        {"an open quote on the user's last line", "[General]\nautomationPaused=false\nnote=my 27\" screen\n"},
        {"an open quote on the user's last line, no header", "automationPaused=false\nnote=my 27\" screen"},
        {"a backslash at the end of the user's last line", "[General]\nonboardingCompleted=true\npath=C:\\\n"},
        {"a backslash at the very end, no header", "crashReportingEnabled=true\npath=C:\\"},
        {"CRLF line ends", "; windows editor\r\n[General]\r\nautomationPaused=false ; c\r\nmyNote=crlf\r\n"},
        {"CR-only line ends", "; an old editor\r[General]\rautomationPaused=false\rmyNote=cr\r"},
        {"keys outside any section", "automationPaused=false\nmyNote=top\n[Other]\nx=1\n"},
        {"repeated keys", "[General]\nautomationPaused=true\nmyNote=1\nautomationPaused=false\nmyNote=2\n"},
        {"every key, hand-spaced", "[general]\n  onboardingCompleted = true\ncrashReportingEnabled=false\n"
                                   "automationPaused=false\nadvancedModeEnabled=true ;on\npostSwitchDelayMilliseconds=\t500\n"
                                   "menuBarDisplayMode=iconAndDesktopName\n"},
        {"the probe's journal and a byte-order mark",
         "\xEF\xBB\xBF[General]\nautomationPaused=false\n"
         "discoveryProbeSpaceIdentityJournal=\"@ByteArray({\\\"A\\\":{\\\"uuid\\\":\\\"A\\\"}})\"\n"},
    };
}

// Names the kind for test names and traces; the return after the switch only covers a value
// outside the enum.
std::string nameOf(SettingsFileKind kind)
{
    switch (kind) {
    case SettingsFileKind::plain: return "a plain file";
    case SettingsFileKind::mode0644: return "mode 0644";
    case SettingsFileKind::link: return "a link";
    case SettingsFileKind::readOnly: return "read-only";
    }
    return {};
}

// Programs look at m_path; the bytes live at m_file, which differs from it only for the link kind.
// Any failure stops setup at once and leaves its reason in m_problem, so a test checks problem()
// before relying on the fixture.
SettingsFileFixture::SettingsFileFixture(const SettingsFileShape& shape, SettingsFileKind kind)
{
    const QString config = m_folder.filePath(QStringLiteral("config/Varnulo"));
    const QString elsewhere = m_folder.filePath(QStringLiteral("dotfiles"));
    m_path = config + QStringLiteral("/Varnulo.conf");
    // For a link, the bytes sit under dotfiles and the config folder holds only the link made
    // below.
    m_file = kind == SettingsFileKind::link ? elsewhere + QStringLiteral("/Varnulo.conf") : m_path;
    if (!m_folder.isValid() || !QDir().mkpath(config) || !QDir().mkpath(elsewhere)) {
        m_problem = "the folders cannot be made";
        return;
    }
    // With no file, nothing is written; for the link kind the link below is still made and points
    // at nothing.
    if (shape.exists) {
        QFile out(m_file);
        // A short write counts as a failure, so a ready fixture holds exactly shape.text.
        if (!out.open(QIODevice::WriteOnly) || out.write(shape.text) != shape.text.size()) {
            m_problem = "the file cannot be written";
            return;
        }
        out.close();
        ::chmod(QFile::encodeName(m_file).constData(), kind == SettingsFileKind::mode0644 ? 0644 : 0600);
    }
    // symlink takes the target first: the link at m_path points at the file under dotfiles.
    if (kind == SettingsFileKind::link
        && ::symlink(QFile::encodeName(m_file).constData(), QFile::encodeName(m_path).constData()) != 0) {
        m_problem = "the link cannot be made";
        return;
    }
    // Taken before the read-only mount so a test can compare the mode after a save with it; 0 when
    // the shape has no file.
    m_modeAtStart = mode();
    if (kind == SettingsFileKind::readOnly) {
        // The mount covers the whole config folder, not just the file; when it cannot be mounted,
        // its reason becomes the problem.
        m_readOnly.emplace(ScratchMount::readOnly(config));
        if (!m_readOnly->isMounted()) {
            m_problem = m_readOnly->reason().toStdString();
        }
    }
}

// Reads through m_file, so for a link these are the bytes under dotfiles; an absent or unreadable
// file gives empty bytes, just as an empty file does.
QByteArray SettingsFileFixture::bytes() const
{
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SettingsFileFixture::exists() const { return QFileInfo::exists(m_file); }

// Looks at m_path itself, not its target, so it tells whether a save kept the link or put a plain
// file in its place.
bool SettingsFileFixture::pathIsLink() const { return QFileInfo(m_path).isSymLink(); }

// stat follows a link, so this is the mode of the file holding the bytes; only the permission,
// set-id and sticky bits are kept, and a failed stat gives 0.
mode_t SettingsFileFixture::mode() const
{
    struct stat status {};
    return ::stat(QFile::encodeName(m_file).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Each CR becomes the two characters backslash and r, each LF becomes backslash and n followed by
// a real line break, so a message shows both the line ends and the lines.
std::string visible(const QByteArray& text)
{
    std::string result;
    for (const char c : text) {
        if (c == '\r') {
            result += "\\r";
        } else if (c == '\n') {
            result += "\\n\n";
        } else {
            result += c;
        }
    }
    return result;
}

// "(unread)" when SettingsFileReading cannot read the text at all; otherwise the status as a
// number and one "key: value" line per key, in the map's key order.
QString qsettingsReading(const QByteArray& text)
{
    const std::optional<SettingsFileReading::Values> read = SettingsFileReading::ofText(text);
    if (!read) {
        return QStringLiteral("(unread)");
    }
    QString result = QStringLiteral("status %1\n").arg(int(read->status));
    for (auto it = read->values.constKeyValueBegin(); it != read->values.constKeyValueEnd(); ++it) {
        result += it->first + QStringLiteral(": ") + QString::fromStdString(show(it->second)) + QLatin1Char('\n');
    }
    return result;
}

std::optional<std::string> savedAsWritten(const QByteArray& before, const QByteArray& after,
                                          const QList<std::pair<QString, QVariant>>& saved)
{
    const auto old = SettingsFileReading::ofText(before);
    const auto now = SettingsFileReading::ofText(after);
    if (!old || !now) {
        return "cannot read through QSettings";
    }
    // A status other than NoError after the save is accepted only when it equals the status
    // before, so a file QSettings already read with an error may keep that error.
    if (now->status != QSettings::NoError && now->status != old->status) {
        return "QSettings reads it with status " + std::to_string(int(now->status));
    }
    // expected starts as what the old text read and takes each saved value in its read-back form;
    // a key that was absent or whose value differs goes into changed, and only lines setting those
    // keys may differ below.
    QMap<QString, QVariant> expected = old->values;
    QStringList changed;
    for (const auto& [key, value] : saved) {
        if (!expected.contains(key) || !SettingsFileReading::sameValue(expected.value(key), asRead(value))) {
            changed.append(key);
        }
        expected.insert(key, asRead(value));
    }
    // Every expected key must read back equal from the new text.
    for (auto it = expected.constKeyValueBegin(); it != expected.constKeyValueEnd(); ++it) {
        if (!now->values.contains(it->first) || !SettingsFileReading::sameValue(now->values.value(it->first), it->second)) {
            return "QSettings reads " + it->first.toStdString() + " as " + show(now->values.value(it->first)) + ", not "
                + show(it->second);
        }
    }
    // And the new text may hold no key beyond those, so a save that adds anything not asked for
    // fails.
    for (const QString& key : now->values.keys()) {
        if (!expected.contains(key)) {
            return "QSettings reads a key that was not there: " + key.toStdString();
        }
    }

    // Line by line, in order: a line that sets a changed key may have its value replaced.
    // A byte-order mark stays first, or with the user's first line.
    static const QByteArray byteOrderMark = "\xEF\xBB\xBF";
    // The mark is skipped only when both texts start with it; a mark lost or added stays in the
    // text and keeps the first line from matching.
    const qsizetype mark = before.startsWith(byteOrderMark) && after.startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    const QList<QByteArray> newLines = physicalLines(after.mid(mark));
    qsizetype next = 0;
    // Each old line must turn up in the new text past the previous match, verbatim or with a
    // changed key's value re-encoded; lines added in between are passed over. Example: old "a=1"
    // and "b=2", b saved as 3, new "a=1", "c=9", "b=3": a=1 is found at 0, b=3 at 2, so it passes.
    for (const QByteArray& line : physicalLines(before.mid(mark))) {
        QList<QByteArray> forms = {line};
        for (const QString& key : changed) {
            // The value: quoted runs (one left open at the end too), escaped characters and anything
            // but a ";" (a backslash at the very end too), up to the blanks and the comment after it.
            static const QString pattern
                = QStringLiteral(R"(^(\s*%1\s*=[ \t]*)((?:"(?:[^"\\]|\\.)*(?:"|$)|\\.|\\$|[^;"\\])*?)([ \t]*(?:;.*)?)$)");
            // The key is escaped before going into the pattern, so one holding regex characters
            // matches literally; group 1 is the key and "=" with the blanks before the value,
            // group 3 the trailing blanks and comment, both kept as written.
            const QRegularExpressionMatch match
                = QRegularExpression(pattern.arg(QRegularExpression::escape(key))).match(QString::fromUtf8(line));
            if (match.hasMatch()) {
                // Always finds an entry, since changed holds only keys taken from saved.
                const auto value = std::find_if(saved.cbegin(), saved.cend(), [&](const auto& pair) { return pair.first == key; });
                // The new form keeps the text around the value: "delay = 4000 ; note" with 300
                // saved becomes "delay = ", the encoded 300, then " ; note".
                forms.append(match.captured(1).toUtf8() + SettingsFileText::encodedValue(value->second)
                             + match.captured(3).toUtf8());
            }
        }
        qsizetype found = -1;
        // Searching only from next keeps the order: a line that appears in the new text before the
        // previous match does not count.
        for (qsizetype i = next; i < newLines.size() && found < 0; ++i) {
            if (forms.contains(newLines.at(i))) {
                found = i;
            }
        }
        if (found < 0) {
            return "the line \"" + line.toStdString() + "\" is lost";
        }
        // The next old line is looked for only after this match, so one new line cannot stand for
        // two old ones.
        next = found + 1;
    }
    return std::nullopt;
}

} // namespace varnulo::test
