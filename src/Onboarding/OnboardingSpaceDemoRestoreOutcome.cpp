#include "Onboarding/OnboardingSpaceDemoRestoreOutcome.h"

#include "Automation/BuiltInActionType.h"
#include "Support/Detach.h"
#include "Support/Error.h"

#include <algorithm>

namespace varnulo {

namespace {

const QString demoSource = QStringLiteral("onboardingSpaceDemo");

struct SettingSlot {
    BuiltInActionType action;
    std::optional<bool> OnboardingSpaceDemoSystemState::*value;
    const char* name;
    const char* whenTrue;
    const char* whenFalse;
};

constexpr SettingSlot settingSlots[] = {
    {BuiltInActionType::dockVisibility, &OnboardingSpaceDemoSystemState::dockAutohide, "Dock", "hidden", "shown"},
    {BuiltInActionType::menuBarVisibility, &OnboardingSpaceDemoSystemState::menuBarAutohide, "Menu bar", "hidden",
     "shown"},
    {BuiltInActionType::darkMode, &OnboardingSpaceDemoSystemState::darkModeEnabled, "Dark Mode", "on", "off"},
    {BuiltInActionType::stageManager, &OnboardingSpaceDemoSystemState::stageManagerEnabled, "Stage Manager", "on",
     "off"},
};

bool isSettingAction(const QString& actionID)
{
    return std::any_of(std::cbegin(settingSlots), std::cend(settingSlots),
                       [&](const SettingSlot& slot) { return rawValue(slot.action) == actionID; });
}

} // namespace

OnboardingSpaceDemoRestoreOutcome::OnboardingSpaceDemoRestoreOutcome(const OnboardingSpaceDemoSystemState& state,
                                                                     QList<ActionResult> results)
    : m_results(std::move(results))
{
    // A failure that names no setting could be any of them: all stay to be put back.
    const bool unattributedFailure = std::any_of(m_results.cbegin(), m_results.cend(), [](const ActionResult& result) {
        return isFailure(result.status) && !isSettingAction(result.actionID);
    });
    for (const SettingSlot& slot : settingSlots) {
        const std::optional<bool> value = state.*slot.value;
        if (!value) {
            continue;
        }
        const auto ran = std::find_if(m_results.cbegin(), m_results.cend(), [&](const ActionResult& result) {
            return result.actionID == rawValue(slot.action);
        });
        const bool failed = ran != m_results.cend() && isFailure(ran->status);
        if (failed || unattributedFailure) {
            m_unrestored.*slot.value = value;
        }
    }
}

qsizetype OnboardingSpaceDemoRestoreOutcome::failedActionCount() const
{
    return std::count_if(m_results.cbegin(), m_results.cend(),
                         [](const ActionResult& result) { return isFailure(result.status); });
}

QString OnboardingSpaceDemoRestoreOutcome::describe(const OnboardingSpaceDemoSystemState& state)
{
    QStringList parts;
    for (const SettingSlot& slot : settingSlots) {
        if (const std::optional<bool> value = state.*slot.value) {
            parts.append(QStringLiteral("%1: %2").arg(QLatin1String(slot.name),
                                                      QLatin1String(*value ? slot.whenTrue : slot.whenFalse)));
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString OnboardingSpaceDemoRestoreOutcome::userMessage() const
{
    QStringList reasons;
    for (const ActionResult& result : m_results) {
        if (isFailure(result.status)) {
            reasons.append(result.userMessage.value_or(result.actionName + QStringLiteral(" failed.")));
        }
    }
    return QStringLiteral("Previous system settings could not be restored. Set them back to %1; Varnulo tries again "
                          "at its next launch. ")
               .arg(describe(m_unrestored))
        + reasons.join(QLatin1Char(' '));
}

QCoro::Task<OnboardingSpaceDemoRestoreOutcome> OnboardingSpaceDemoRestoreOutcome::restore(
    std::shared_ptr<OnboardingSpaceDemoSystemStateManaging> manager, OnboardingSpaceDemoSystemState state,
    std::optional<OnboardingSpaceDemoStateFile> stateFile, std::shared_ptr<DiagnosticsLogging> diagnostics)
{
    OnboardingSpaceDemoRestoreOutcome outcome(state, co_await manager->restore(state));
    QMap<QString, QString> context{{QStringLiteral("source"), demoSource},
                                   {QStringLiteral("actionCount"), QString::number(outcome.results().size())},
                                   {QStringLiteral("failedActionCount"), QString::number(outcome.failedActionCount())}};
    if (outcome.succeeded()) {
        if (stateFile) {
            stateFile->remove();
        }
    } else {
        // The record stays, narrowed to what is still to put back, for the next launch to retry.
        context.insert(QStringLiteral("settingsToRestore"), describe(outcome.unrestored()));
        if (stateFile) {
            context.insert(QStringLiteral("stateFile"), stateFile->path());
            try {
                stateFile->save(outcome.unrestored());
            } catch (const Error& error) {
                context.insert(QStringLiteral("error"), error.description());
            }
        }
    }
    if (diagnostics) {
        const bool succeeded = outcome.succeeded();
        detach(diagnostics->log(DiagnosticEvent::now(
            succeeded ? DiagnosticLevel::info : DiagnosticLevel::warning, DiagnosticCategory::app,
            succeeded ? QStringLiteral("Onboarding Spaces demo restored previous system settings.")
                      : QStringLiteral("Onboarding Spaces demo could not restore previous system settings."),
            std::move(context))));
    }
    co_return outcome;
}

} // namespace varnulo
