#pragma once

#include <QUrl>

namespace varnulo {

// Opens a web or settings address with the user's default handler.
class UrlOpening {
public:
    virtual ~UrlOpening() = default;
    virtual void openUrl(const QUrl& url) = 0;
};

} // namespace varnulo
