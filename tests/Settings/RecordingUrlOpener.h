/*
 * Records each URL it is asked to open, in order, instead of opening it.
 */
#pragma once

#include "App/UrlOpening.h"

#include <QList>

namespace varnulo::test {

class RecordingUrlOpener : public UrlOpening {
public:
    QList<QUrl> opened;
    void openUrl(const QUrl& url) override { opened.append(url); }
};

} // namespace varnulo::test
