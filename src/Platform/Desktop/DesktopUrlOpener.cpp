#include "Platform/Desktop/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace varnulo {

DesktopUrlOpener::DesktopUrlOpener(std::shared_ptr<SystemLogWriting> systemLog)
    : m_systemLog(std::move(systemLog))
{
}

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    // Nothing on this desktop handles "x-apple.systempreferences" (the privacy-pane links); the
    // desktop's opener would only start a helper that fails out of sight, so say at once that it
    // cannot be opened.
    const bool opened = url.scheme().compare(QLatin1String("x-apple.systempreferences"), Qt::CaseInsensitive) != 0
                        && QDesktopServices::openUrl(url);
    if (!opened && m_systemLog) {
        m_systemLog->writeLine(QStringLiteral("Varnulo could not open ") + url.toString());
    }
    return opened;
}

} // namespace varnulo
