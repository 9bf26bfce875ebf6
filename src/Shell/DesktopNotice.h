#pragma once

#include "Automation/UserNotificationCentering.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace varnulo {

// A desktop notice of the shell's own (the desktop numbers set aside, demo settings that could
// not be put back): posted when the notification service allows it, and never waited for.
class DesktopNotice {
public:
    static QCoro::Task<> post(std::shared_ptr<UserNotificationCentering> center, QString identifier, QString title,
                              QString body);
};

} // namespace varnulo
