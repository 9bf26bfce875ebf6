#include "Platform/Tools/ShortcutsStandIn.h"

#include "Support/FileError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace varnulo {

QStringList ShortcutsStandIn::shortcutNames(const QString& folder)
{
    QStringList names;
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        names.append(entry.fileName());
    }
    return names;
}

std::optional<QString> ShortcutsStandIn::executableFor(const QString& folder, const QString& name)
{
    // Rejecting a slash, "." and ".." keeps the lookup inside the folder, so "../x" or "sub/x"
    // never reaches filePath.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        return std::nullopt;
    }
    const QFileInfo info(QDir(folder).filePath(name));
    if (!info.isFile() || !info.isExecutable()) {
        return std::nullopt;
    }
    return info.absoluteFilePath();
}

int ShortcutsStandIn::run(const QStringList& arguments, const QString& folder, const Executor& execute,
                          QTextStream& out, QTextStream& err)
{
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("list") && arguments.size() == 1) {
        for (const QString& name : shortcutNames(folder)) {
            out << name << '\n';
        }
        return 0;
    }
    if (verb == QLatin1String("run") && arguments.size() == 2) {
        const auto program = executableFor(folder, arguments.at(1));
        if (!program) {
            err << "Error: The shortcut \u201C" << arguments.at(1) << "\u201D could not be found.\n";
            return 1;
        }
        // Flushed first, as an executor that replaces the process leaves no later chance to write
        // out what the streams still buffer.
        out.flush();
        err.flush();
        execute(*program);
        // Read at once: reaching this line means the executor returned, and errno still holds its
        // failure.
        const int error = errno;
        err << "Error: The shortcut \u201C" << arguments.at(1) << "\u201D could not be run: " << FileError::reason(error)
            << "\n";
        return 1;
    }
    err << "Usage: shortcuts list\n       shortcuts run <shortcut-name>\n";
    return 1;
}

} // namespace varnulo
