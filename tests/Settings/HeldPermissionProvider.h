#pragma once

#include "App/PermissionStatusProviding.h"
#include "ReplyGate.h"

#include <QList>

namespace varnulo::test {

// Answers the n-th check with the n-th summary given (the last one repeats), held until released
// when `hold` is set.
class HeldPermissionProvider : public PermissionStatusProviding {
public:
    QList<PermissionSummary> answers;
    bool hold = false;
    ReplyGate gate;
    int calls = 0;
    int delivered = 0;

    QCoro::Task<PermissionSummary> currentSummary() override
    {
        const int index = calls++;
        const PermissionSummary answer = answers.isEmpty() ? PermissionSummary{} : answers.value(index, answers.last());
        if (hold) {
            co_await gate.hold();
        }
        ++delivered;
        co_return answer;
    }
};

} // namespace varnulo::test
