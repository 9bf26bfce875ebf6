#pragma once

#include "Automation/UserNotificationCentering.h"
#include "Configuration/ConfigurationStore.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace varnulo {

// A desktop notice of the shell's own (the desktop numbers set aside, demo settings that could
// not be put back): posted when the notification service allows it, and never waited for.
class DesktopNotice {
public:
    static QCoro::Task<> post(std::shared_ptr<UserNotificationCentering> center, QString identifier, QString title,
                              QString body);
    // One notice for each configuration file set aside and each copy of an outside edit kept:
    // what the user wrote now lies in another file, which the log alone would leave unseen.
    static void postConfigurationFiles(const std::function<std::shared_ptr<UserNotificationCentering>()>& makeCenter,
                                       const QList<ConfigurationStore::SetAsideFile>& setAside,
                                       const QList<ConfigurationStore::SetAsideFile>& keptCopies);
};

} // namespace varnulo
