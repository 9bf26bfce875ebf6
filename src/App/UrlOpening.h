#pragma once

#include <QUrl>

namespace varnulo {

// Opens a web or settings address with the user's default handler.
class UrlOpening {
public:
    virtual ~UrlOpening() = default;
    // False when no handler took the address: the caller tells the user.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace varnulo
