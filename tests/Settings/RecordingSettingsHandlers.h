/*
 * Builds a SettingsHandlers whose callbacks append a name to one shared journal and keep the
 * values passed, so tests can check both which shell callbacks a view model invoked and in what
 * order. The answers the handlers return come from public fields set beforehand. The two preview
 * handlers can be held on one gate, and the custom action preview can also be made to throw. Every
 * lambda captures this, so each call writes into this recorder's lists.
 */
#pragma once

#include "ReplyGate.h"
#include "Settings/SettingsHandlers.h"
#include "Support/UuidText.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace varnulo::test {

// The shell's handlers as a test sees them: every call is recorded in one ordered journal,
// with the values handed over.
class RecordingSettingsHandlers {
public:
    QStringList journal;
    QList<AppConfiguration> configurations;
    QList<UserSettings> settings;
    QList<DesktopConfigurationID> manualApplies;
    QList<QPair<DesktopConfiguration, CustomActionConfiguration>> customPreviews;
    QList<DesktopConfiguration> desktopPreviews;
    QStringList warnings;

    std::optional<QString> automationUnavailableReason;
    std::optional<QString> manualApplyAnswer;
    ActionResult previewResult;
    QList<ActionResult> desktopPreviewResults;
    bool holdPreviews = false;
    bool throwFromPreview = false;
    ReplyGate previewGate;

    // Handlers that write here; this object must outlive the view model's use of them.
    SettingsHandlers handlers()
    {
        SettingsHandlers result;
        result.manualApplyHandler = [this](DesktopConfigurationID id) -> QCoro::Task<std::optional<QString>> {
            journal.append(QStringLiteral("manualApply"));
            manualApplies.append(id);
            std::optional<QString> answer = manualApplyAnswer;
            co_return answer;
        };
        result.customActionPreviewHandler = [this](DesktopConfiguration desktop,
                                                   CustomActionConfiguration action) -> QCoro::Task<ActionResult> {
            journal.append(QStringLiteral("customActionPreview"));
            customPreviews.append(qMakePair(desktop, action));
            // The stored result is copied and stamped with the previewed action's own id, so one
            // previewResult serves any action. For example, previews of two different actions
            // return results whose actionIDs differ.
            ActionResult answer = previewResult;
            answer.actionID = uuidText(action.id);
            // Recording happens before the hold, so a held preview already shows in the journal
            // and customPreviews while its reply is still waiting.
            if (holdPreviews) {
                co_await previewGate.hold();
            }
            // The throw comes after any hold, so a held preview that is set to throw fails only
            // once the gate releases it.
            if (throwFromPreview) {
                throw std::runtime_error("preview runner crashed");
            }
            co_return answer;
        };
        result.desktopPreviewHandler = [this](DesktopConfiguration desktop) -> QCoro::Task<QList<ActionResult>> {
            journal.append(QStringLiteral("desktopPreview"));
            desktopPreviews.append(desktop);
            // The whole list set by the test is returned as is, so one call can answer with
            // several action results or with none.
            QList<ActionResult> answer = desktopPreviewResults;
            if (holdPreviews) {
                co_await previewGate.hold();
            }
            co_return answer;
        };
        result.openDiagnosticsHandler = [this] { journal.append(QStringLiteral("openDiagnostics")); };
        result.configurationDidChangeHandler = [this](const AppConfiguration& configuration) {
            journal.append(QStringLiteral("configurationDidChange"));
            configurations.append(configuration);
        };
        result.userSettingsDidChangeHandler = [this](const UserSettings& value) {
            journal.append(QStringLiteral("userSettingsDidChange"));
            settings.append(value);
        };
        // Unlike the other handlers, this one leaves no journal entry; it only returns the reason
        // the test set.
        result.automationUnavailableReasonHandler = [this] { return automationUnavailableReason; };
        result.logWarningHandler = [this](const QString& message) {
            journal.append(QStringLiteral("logWarning"));
            warnings.append(message);
        };
        return result;
    }
};

} // namespace varnulo::test
