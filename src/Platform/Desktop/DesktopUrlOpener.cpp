#include "Platform/Desktop/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace varnulo {

DesktopUrlOpener::DesktopUrlOpener(std::shared_ptr<SystemLogWriting> systemLog)
    : m_systemLog(std::move(systemLog))
{
}

void DesktopUrlOpener::openUrl(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url) && m_systemLog) {
        m_systemLog->writeLine(QStringLiteral("Varnulo could not open ") + url.toString());
    }
}

} // namespace varnulo
