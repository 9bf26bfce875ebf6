#include "Fakes/RecordingUrlOpener.h"

namespace varnulo::test {

void RecordingUrlOpener::openUrl(const QUrl& url)
{
    opened.append(url);
}

} // namespace varnulo::test
