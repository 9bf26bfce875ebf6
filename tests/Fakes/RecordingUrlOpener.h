#pragma once

#include "App/UrlOpening.h"

#include <QList>

namespace varnulo::test {

// Records every address it is asked to open and opens none; reports each as opened unless told
// that no handler takes them.
class RecordingUrlOpener final : public UrlOpening {
public:
    bool openUrl(const QUrl& url) override;

    QList<QUrl> opened;
    bool handlerTakesAddresses = true;
};

} // namespace varnulo::test
