#pragma once

#include "App/UrlOpening.h"

#include <QList>

namespace varnulo::test {

// Records every address it is asked to open and opens none.
class RecordingUrlOpener final : public UrlOpening {
public:
    void openUrl(const QUrl& url) override;

    QList<QUrl> opened;
};

} // namespace varnulo::test
