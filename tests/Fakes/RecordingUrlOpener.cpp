/*
 * Appends each requested address to `opened` without opening it and answers with
 * `handlerTakesAddresses`.
 */
#include "Fakes/RecordingUrlOpener.h"

namespace varnulo::test {

bool RecordingUrlOpener::openUrl(const QUrl& url)
{
    opened.append(url);
    return handlerTakesAddresses;
}

} // namespace varnulo::test
