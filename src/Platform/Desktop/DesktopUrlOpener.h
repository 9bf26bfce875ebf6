#pragma once

#include "App/UrlOpening.h"
#include "Diagnostics/SystemLogWriting.h"

#include <memory>

namespace varnulo {

// Opens addresses with the desktop's default handler; a refusal goes to the system log.
class DesktopUrlOpener final : public UrlOpening {
public:
    explicit DesktopUrlOpener(std::shared_ptr<SystemLogWriting> systemLog);
    bool openUrl(const QUrl& url) override;

private:
    std::shared_ptr<SystemLogWriting> m_systemLog;
};

} // namespace varnulo
