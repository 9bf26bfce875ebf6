/*
 * Declares the ways a process run can end as an enum inside a Q_GADGET struct, where Q_ENUM
 * registers it with Qt's meta-object system, plus text conversion and hashing.
 */
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace varnulo {

// Why a process run ended.
struct ProcessTerminationReasonCases {
    Q_GADGET

public:
    enum class ProcessTerminationReason { exited, cancelled, timedOut, launchFailed, terminationFailed };
    Q_ENUM(ProcessTerminationReason)
};
using ProcessTerminationReason = ProcessTerminationReasonCases::ProcessTerminationReason;

QString rawValue(ProcessTerminationReason reason);
// An empty result means the text matched no case.
std::optional<ProcessTerminationReason> processTerminationReasonFromRawValue(const QString& text);

// Lets the enum serve as a key in QHash and QSet.
size_t qHash(ProcessTerminationReason reason, size_t seed = 0) noexcept;

} // namespace varnulo
