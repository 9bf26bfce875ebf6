/*
 * Posts desktop notices through a notification center, but only when the center's authorization
 * status is authorized or provisional, and keeps any failure of the post from reaching the caller.
 * postConfigurationFiles builds one notice for each set-aside file and one for each kept copy.
 * Each notice gets a fresh center from the given factory and is started detached, so no caller
 * waits for it.
 */
#include "Shell/DesktopNotice.h"

#include "Support/Detach.h"

#include <QFileInfo>

namespace varnulo {

QCoro::Task<> DesktopNotice::post(std::shared_ptr<UserNotificationCentering> center, QString identifier, QString title,
                                  QString body)
{
    // With a null center, which is what a missing factory gives, nothing is posted.
    if (!center) {
        co_return;
    }
    const UserNotificationAuthorizationStatus status = co_await center->authorizationStatus();
    if (status != UserNotificationAuthorizationStatus::authorized
        && status != UserNotificationAuthorizationStatus::provisional) {
        co_return;
    }
    UserNotificationRequest request;
    request.identifier = std::move(identifier);
    request.title = std::move(title);
    request.body = std::move(body);
    try {
        // An exception from add is swallowed, so the task completes normally whether or not the
        // notice was shown.
        co_await center->add(std::move(request));
    } catch (...) {
        // The log entry is the record.
    }
}

void DesktopNotice::postConfigurationFiles(const std::function<std::shared_ptr<UserNotificationCentering>()>& makeCenter,
                                          const QList<ConfigurationStore::SetAsideFile>& setAside,
                                          const QList<ConfigurationStore::SetAsideFile>& keptCopies)
{
    const auto center = [&makeCenter] { return makeCenter ? makeCenter() : nullptr; };
    // Adds a closing period only when one is missing: "bad key" becomes "bad key.", while "bad
    // key." stays as it is, so the reason and the next sentence read apart.
    const auto sentence = [](const QString& text) { return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.'); };
    for (const ConfigurationStore::SetAsideFile& file : setAside) {
        // The identifier ends with the original file's name, so each set-aside file gets its own
        // notice, while every kept copy shares one identifier.
        detach(post(center(), QStringLiteral("varnulo-configuration-") + QFileInfo(file.originalPath).fileName(),
                    QStringLiteral("Varnulo could not use its configuration file"),
                    QStringLiteral("Varnulo set %1 aside as %2: %3 Correct it there and move it back to use it.")
                        .arg(file.originalPath, file.setAsidePath, sentence(file.reason))));
    }
    for (const ConfigurationStore::SetAsideFile& file : keptCopies) {
        detach(post(center(), QStringLiteral("varnulo-configuration-copy"),
                    QStringLiteral("Varnulo kept a copy of your configuration edit"),
                    QStringLiteral("%1: %2 The file as you left it is kept as %3.")
                        .arg(file.originalPath, file.reason, file.setAsidePath)));
    }
}

} // namespace varnulo
