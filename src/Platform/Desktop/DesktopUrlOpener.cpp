#include "Platform/Desktop/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace varnulo {

DesktopUrlOpener::DesktopUrlOpener(std::shared_ptr<SystemLogWriting> systemLog)
    : m_systemLog(std::move(systemLog))
{
}

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened && m_systemLog) {
        m_systemLog->writeLine(QStringLiteral("Varnulo could not open ") + url.toString());
    }
    return opened;
}

} // namespace varnulo
