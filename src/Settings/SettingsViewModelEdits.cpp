/*
 * Edits the settings window's configuration and runs its test actions. A desktop edit is a
 * transform that updateDesktop first applies to a copy of the window's desktop, and then hands to
 * runStoreUpdate, which runs the same transform again on the store's configuration. Because each
 * transform runs twice, any fresh id it needs is made before the transform is built. Store
 * requests are numbered, and a reply is adopted only when finishConfigurationRequest accepts its
 * number. Previews and manual apply snapshot the window's data, await a handler, and then check
 * that the view model still exists.
 */
#include "Settings/SettingsViewModel.h"

#include "Automation/BuiltInBehaviours.h"
#include "Automation/CustomActionKind.h"
#include "Support/Error.h"

#include <QPointer>

#include <cmath>

namespace varnulo {
namespace {

[[noreturn]] void missingDesktop()
{
    throw Error(QStringLiteral("The Desktop no longer exists."));
}

// Returns a pointer into configuration.desktops, or null when no desktop has the id. The pointer
// is valid only until that list changes.
DesktopConfiguration* findDesktop(AppConfiguration& configuration, const DesktopConfigurationID& id)
{
    for (DesktopConfiguration& desktop : configuration.desktops) {
        if (desktop.id == id) {
            return &desktop;
        }
    }
    return nullptr;
}

// Throws instead of returning null, so a transform that names a deleted action fails and its edit
// is reported rather than skipped.
CustomActionConfiguration& requireAction(DesktopConfiguration& desktop, const QUuid& actionID)
{
    for (CustomActionConfiguration& action : desktop.customActions) {
        if (action.id == actionID) {
            return action;
        }
    }
    throw Error(QStringLiteral("The custom action no longer exists."));
}

const QString customActionSaveFailure = QStringLiteral("Custom action could not be saved");

} // namespace

CustomActionConfiguration SettingsViewModel::newCustomAction(CustomActionType type)
{
    // The id is made here, outside any transform, so the window's copy and the store's copy of a
    // new action get the same id.
    CustomActionConfiguration action;
    action.id = QUuid::createUuid();
    action.isEnabled = true;
    action.type = type;
    action.runCondition = CustomActionRunCondition::always;
    const CustomActionKind::SettingsText& words = CustomActionKind::of(type).settings;
    action.name = words.defaultName;
    action.command = words.defaultCommand;
    return action;
}

// ---- The common update ----

QCoro::Task<> SettingsViewModel::updateDesktop(DesktopConfigurationID desktopID, QString failureText,
                                               DesktopTransform transform)
{
    // A missing desktop is reported at once, without a store request.
    DesktopConfiguration* local = findDesktop(m_configuration, desktopID);
    if (!local) {
        setErrorMessage(failureText + QStringLiteral(": The Desktop no longer exists."));
        co_return;
    }
    // The change is tried on a copy first: one that the window's copy already refuses (a missing
    // action, a non-finite timeout) is reported without reaching the store.
    DesktopConfiguration changed = *local;
    try {
        transform(changed);
    } catch (...) {
        setErrorMessage(failureText + QStringLiteral(": ") + describeCurrentException());
        co_return;
    }
    // Only a real change replaces the window's desktop and emits configurationChanged. The store
    // update below runs either way.
    if (changed != *local) {
        *local = std::move(changed);
        emit configurationChanged();
    }
    // Captures the transform by value and finds the desktop again by id, because the store's
    // configuration is a different object from m_configuration.
    ConfigurationTransform storeTransform = [desktopID, transform](AppConfiguration& configuration) {
        DesktopConfiguration* desktop = findDesktop(configuration, desktopID);
        if (!desktop) {
            missingDesktop();
        }
        transform(*desktop);
    };
    co_await runStoreUpdate(std::move(failureText), std::move(storeTransform));
}

QCoro::Task<> SettingsViewModel::runStoreUpdate(QString failureText, ConfigurationTransform transform)
{
    // QPointer goes null if the view model is destroyed while the coroutine is suspended. The
    // shared_ptr copy keeps the store alive for the whole request.
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<ConfigurationStoring> store = m_configurationStore;
    // The request number is taken before awaiting, so replies that arrive out of order can be told
    // apart.
    const std::uint64_t request = beginConfigurationRequest();
    std::optional<AppConfiguration> stored;
    OptionalText failure;
    try {
        stored = co_await store->updateConfiguration(std::move(transform));
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    // An accepted reply replaces the window's configuration. A reply that
    // finishConfigurationRequest turns down is dropped.
    if (stored) {
        if (finishConfigurationRequest(request)) {
            adoptConfiguration(*stored);
        }
        co_return;
    }
    // A failed request is removed from the in-flight set without adopting anything, so the
    // window's copy keeps the refused edit until the reload below replaces it.
    m_configurationRequestsInFlight.erase(request);
    setErrorMessage(failureText + QStringLiteral(": ") + *failure);
    // A later request still in flight brings the store's configuration anyway.
    if (!hasRequestAfter(request)) {
        co_await readoptStoredConfiguration();
    }
}

// After a refused edit, or a capture that saved a reconciled configuration, the window shows what
// the store holds. An edit in flight is newer than this reload: its answer wins.
QCoro::Task<> SettingsViewModel::readoptStoredConfiguration()
{
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<ConfigurationStoring> store = m_configurationStore;
    const std::uint64_t request = beginConfigurationRequest();
    std::optional<AppConfiguration> loaded;
    try {
        loaded = co_await store->loadConfiguration();
    } catch (...) {
        // An edit's failure is already reported, a capture is not the user's doing: the next
        // successful reply replaces the copy.
    }
    if (!self) {
        co_return;
    }
    // On a failed load, the request is only removed from the in-flight set. The window keeps its
    // copy.
    if (!loaded) {
        m_configurationRequestsInFlight.erase(request);
        co_return;
    }
    adoptReloadedConfiguration(request, *loaded);
}

// ---- The edits of one desktop ----

QCoro::Task<> SettingsViewModel::renameDesktop(DesktopConfigurationID desktopID, QString name)
{
    DesktopTransform transform = [name](DesktopConfiguration& desktop) { desktop.name = name; };
    co_await updateDesktop(desktopID, QStringLiteral("Desktop name could not be saved"), std::move(transform));
}

QCoro::Task<> SettingsViewModel::setDesktopMode(DesktopConfigurationID desktopID, DesktopMode mode)
{
    DesktopTransform transform = [mode](DesktopConfiguration& desktop) { desktop.mode = mode; };
    co_await updateDesktop(desktopID, QStringLiteral("Desktop mode could not be saved"), std::move(transform));
}

QCoro::Task<> SettingsViewModel::setBuiltInAction(DesktopConfigurationID desktopID, BuiltInActionField field,
                                                  TernaryAction value)
{
    // BuiltInActionField is a pointer to a member of builtInActions, so one transform can set any
    // of the built-in fields.
    DesktopTransform transform = [field, value](DesktopConfiguration& desktop) { desktop.builtInActions.*field = value; };
    co_await updateDesktop(desktopID, QStringLiteral("Action setting could not be saved"), std::move(transform));
}

QCoro::Task<> SettingsViewModel::clearUnavailableActions(DesktopConfigurationID desktopID)
{
    // The fields are picked here: the transform also runs on the store's thread.
    QList<BuiltInActionField> unavailable;
    // Availability is checked once, before the transform is built, so the window's copy and the
    // store's copy clear the same fields.
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::all()) {
        if (!behaviour.isAvailable()) {
            unavailable.append(behaviour.selection);
        }
    }
    DesktopTransform transform = [unavailable](DesktopConfiguration& desktop) {
        for (const BuiltInActionField field : unavailable) {
            desktop.builtInActions.*field = TernaryAction::doNothing;
        }
    };
    co_await updateDesktop(desktopID, QStringLiteral("Unavailable actions could not be cleared"), std::move(transform));
}

QCoro::Task<> SettingsViewModel::addCustomAction(DesktopConfigurationID desktopID, CustomActionType type)
{
    const CustomActionConfiguration action = newCustomAction(type);
    DesktopTransform transform = [action](DesktopConfiguration& desktop) { desktop.customActions.append(action); };
    co_await updateDesktop(desktopID, QStringLiteral("Custom action could not be added"), std::move(transform));
}

QCoro::Task<> SettingsViewModel::deleteCustomAction(DesktopConfigurationID desktopID, QUuid actionID)
{
    // The action's preview state is dropped before the delete is tried. The signal is emitted only
    // if a state was actually removed.
    if (m_customActionPreviewStates.remove(actionID) > 0) {
        emit customActionPreviewStatesChanged();
    }
    DesktopTransform transform = [actionID](DesktopConfiguration& desktop) {
        // Without this check, removeIf would remove nothing and the edit would succeed silently.
        // With it, an action that is already gone is reported.
        requireAction(desktop, actionID);
        desktop.customActions.removeIf([&](const CustomActionConfiguration& action) { return action.id == actionID; });
    };
    co_await updateDesktop(desktopID, QStringLiteral("Custom action could not be deleted"), std::move(transform));
}

QCoro::Task<> SettingsViewModel::moveCustomAction(DesktopConfigurationID desktopID, QUuid actionID,
                                                  CustomActionMoveDirection direction)
{
    DesktopTransform transform = [actionID, direction](DesktopConfiguration& desktop) {
        const CustomActionConfiguration& action = requireAction(desktop, actionID);
        // Works out the action's index from its address in the list. For example, the action at
        // index 2 moved up gives target 1, and the two entries swap. Index 0 moved up gives -1,
        // and nothing changes.
        const qsizetype index = &action - desktop.customActions.constData();
        const qsizetype target = direction == CustomActionMoveDirection::up ? index - 1 : index + 1;
        // Moving the first up or the last down changes nothing.
        if (target >= 0 && target < desktop.customActions.size()) {
            desktop.customActions.swapItemsAt(index, target);
        }
    };
    co_await updateDesktop(desktopID, QStringLiteral("Custom action could not be moved"), std::move(transform));
}

QCoro::Task<> SettingsViewModel::updateActionOfDesktop(DesktopConfigurationID desktopID, QUuid actionID,
                                                       QString failureText, CustomActionChange change)
{
    DesktopTransform transform = [actionID, change](DesktopConfiguration& desktop) {
        CustomActionConfiguration& action = requireAction(desktop, actionID);
        // The change is made on a copy and written back only after the check passes, so a refused
        // change leaves the action untouched even in the store's configuration.
        CustomActionConfiguration changed = action;
        change(changed);
        // The encoder cannot write these and validation lets infinity through: refuse them here.
        if (changed.timeoutSeconds && !std::isfinite(*changed.timeoutSeconds)) {
            throw Error(QStringLiteral("Custom action timeouts must be finite numbers of seconds."));
        }
        action = std::move(changed);
    };
    co_await updateDesktop(desktopID, std::move(failureText), std::move(transform));
}

// Works out which command should go with a type change, using m_setAsideCommands, which maps an
// action id to a set-aside command and the placeholder that replaced it. It returns nullopt when
// the command stays as it is, and it does not change the action itself.
std::optional<QString> SettingsViewModel::commandForChosenType(const CustomActionConfiguration& action,
                                                               CustomActionType type)
{
    if (type == action.type) {
        return std::nullopt;
    }
    const CustomActionKind::SettingsText& words = CustomActionKind::of(type).settings;
    // Example: the command is "foo" and the chosen type's default is "bar". The pair {foo, bar} is
    // set aside and "bar" is returned. If a later type does not replace the command while it is
    // still "bar", "foo" comes back and the entry is erased.
    if (words.choosingReplacesCommand) {
        // A command that is the placeholder already has nothing to keep, and must not take the
        // place of one kept earlier.
        if (action.command != words.defaultCommand) {
            m_setAsideCommands.insert(action.id, {action.command, words.defaultCommand});
        }
        return words.defaultCommand;
    }
    const auto kept = m_setAsideCommands.constFind(action.id);
    if (kept == m_setAsideCommands.cend() || kept->placeholder != action.command) {
        // The user wrote something of their own in its place: that stays.
        return std::nullopt;
    }
    const QString command = kept->command;
    m_setAsideCommands.erase(kept);
    return command;
}

QCoro::Task<> SettingsViewModel::updateCustomAction(DesktopConfigurationID desktopID, QUuid actionID,
                                                    CustomActionChange change)
{
    co_await updateActionOfDesktop(desktopID, actionID, customActionSaveFailure, std::move(change));
}

QCoro::Task<> SettingsViewModel::addEnvironmentVariable(DesktopConfigurationID desktopID, QUuid actionID)
{
    // The variable's id is made once, outside the change, so both runs of the transform give the
    // variable the same id.
    const QUuid variableID = QUuid::createUuid();
    CustomActionChange change = [variableID](CustomActionConfiguration& action) {
        // Always "KEY": a second one beside an unrenamed first is the store's to refuse, and the
        // window's alert says why.
        action.environment.append(CustomActionEnvironmentVariable{variableID, QStringLiteral("KEY"), QString()});
    };
    co_await updateActionOfDesktop(desktopID, actionID, customActionSaveFailure, std::move(change));
}

QCoro::Task<> SettingsViewModel::updateEnvironmentVariable(DesktopConfigurationID desktopID, QUuid actionID,
                                                           QUuid variableID, EnvironmentVariableChange change)
{
    CustomActionChange actionChange = [variableID, change](CustomActionConfiguration& action) {
        // Only the first variable with the id is changed. If none has it, the edit fails instead
        // of being skipped.
        for (CustomActionEnvironmentVariable& variable : action.environment) {
            if (variable.id == variableID) {
                change(variable);
                return;
            }
        }
        throw Error(QStringLiteral("The environment variable no longer exists."));
    };
    co_await updateActionOfDesktop(desktopID, actionID, customActionSaveFailure, std::move(actionChange));
}

QCoro::Task<> SettingsViewModel::removeEnvironmentVariable(DesktopConfigurationID desktopID, QUuid actionID,
                                                           QUuid variableID)
{
    CustomActionChange change = [variableID](CustomActionConfiguration& action) {
        const qsizetype removed = action.environment.removeIf(
            [&](const CustomActionEnvironmentVariable& variable) { return variable.id == variableID; });
        // A count of zero means the variable was already gone, and the edit is reported as failed.
        if (removed == 0) {
            throw Error(QStringLiteral("The environment variable no longer exists."));
        }
    };
    co_await updateActionOfDesktop(desktopID, actionID, customActionSaveFailure, std::move(change));
}

QCoro::Task<> SettingsViewModel::copySettings(DesktopConfigurationID sourceID, DesktopConfigurationID targetID)
{
    // Not applied to the window's copy first: the new action ids come from the store's reply.
    ConfigurationTransform transform = [sourceID, targetID](AppConfiguration& configuration) {
        const DesktopConfiguration* source = findDesktop(configuration, sourceID);
        DesktopConfiguration* target = findDesktop(configuration, targetID);
        if (!source || !target) {
            missingDesktop();
        }
        // Each copied action gets a fresh id, so the copies share no ids with the source's
        // actions. The target keeps its own id and name.
        QList<CustomActionConfiguration> actions = source->customActions;
        for (CustomActionConfiguration& action : actions) {
            action.id = QUuid::createUuid();
        }
        target->mode = source->mode;
        target->builtInActions = source->builtInActions;
        target->customActions = std::move(actions);
    };
    // Goes straight to the store, so the window shows the copy only once the reply is adopted.
    co_await runStoreUpdate(QStringLiteral("Settings could not be copied"), std::move(transform));
}

// ---- Test runs ----

QCoro::Task<> SettingsViewModel::previewCustomAction(DesktopConfigurationID desktopID, QUuid actionID)
{
    const QPointer<SettingsViewModel> self(this);
    // A desktop, action or handler that is missing ends the run silently, without an error.
    const DesktopConfiguration* desktop = findDesktop(m_configuration, desktopID);
    if (!desktop || !m_handlers.customActionPreviewHandler) {
        co_return;
    }
    const auto action = std::find_if(desktop->customActions.cbegin(), desktop->customActions.cend(),
                                     [&](const CustomActionConfiguration& entry) { return entry.id == actionID; });
    if (action == desktop->customActions.cend()) {
        co_return;
    }
    // The desktop and action as the window holds them now, unsaved edits included.
    const DesktopConfiguration heldDesktop = *desktop;
    const CustomActionConfiguration heldAction = *action;
    const auto handler = m_handlers.customActionPreviewHandler;
    std::optional<ActionResult> previous;
    // The last result is carried into the running state, so it stays visible while the new run is
    // going.
    if (const auto state = m_customActionPreviewStates.constFind(actionID); state != m_customActionPreviewStates.cend()) {
        previous = state->result;
    }
    setCustomActionPreviewState(actionID, CustomActionPreviewState{actionID, true, previous});
    std::optional<ActionResult> result;
    OptionalText failure;
    try {
        result = co_await handler(heldDesktop, heldAction);
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    if (!result) {
        // The handler always answers; should it throw, the run still ends and says why.
        const std::optional<ActionResult> kept =
            m_customActionPreviewStates.value(actionID, CustomActionPreviewState{actionID, false, previous}).result;
        setCustomActionPreviewState(actionID, CustomActionPreviewState{actionID, false, kept});
        setErrorMessage(QStringLiteral("Custom action could not be run: ") + *failure);
        co_return;
    }
    setCustomActionPreviewState(actionID, CustomActionPreviewState{actionID, false, *result});
}

QCoro::Task<> SettingsViewModel::previewDesktop(DesktopConfigurationID desktopID)
{
    const QPointer<SettingsViewModel> self(this);
    const DesktopConfiguration* desktop = findDesktop(m_configuration, desktopID);
    // A desktop whose preview is still running is not started again. The running set also tells
    // the window which desktops are busy.
    if (!desktop || !m_handlers.desktopPreviewHandler || m_runningDesktopPreviewIDs.contains(desktopID)) {
        co_return;
    }
    const DesktopConfiguration heldDesktop = *desktop;
    const auto handler = m_handlers.desktopPreviewHandler;
    m_runningDesktopPreviewIDs.insert(desktopID);
    emit runningDesktopPreviewIDsChanged();
    std::optional<QList<ActionResult>> results;
    OptionalText failure;
    try {
        results = co_await handler(heldDesktop);
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    // The running mark is cleared before the result is checked, so a failed preview ends too.
    m_runningDesktopPreviewIDs.remove(desktopID);
    emit runningDesktopPreviewIDsChanged();
    if (!results) {
        setErrorMessage(QStringLiteral("Desktop could not be previewed: ") + *failure);
        co_return;
    }
    // The contains check matters for an empty result list. value() then returns an empty list that
    // compares equal, so without the check a first empty result would never be stored or
    // signalled.
    if (m_desktopPreviewResults.value(desktopID) != *results || !m_desktopPreviewResults.contains(desktopID)) {
        m_desktopPreviewResults.insert(desktopID, *results);
        emit desktopPreviewResultsChanged();
    }
}

QCoro::Task<> SettingsViewModel::applySelectedDesktop()
{
    const QPointer<SettingsViewModel> self(this);
    if (manualApplyUnavailableReason() || !m_selectedDesktopID || !m_handlers.manualApplyHandler) {
        co_return;
    }
    const DesktopConfigurationID desktopID = *m_selectedDesktopID;
    const auto handler = m_handlers.manualApplyHandler;
    OptionalText notApplied;
    try {
        // The handler answers with text only when nothing was applied. A thrown exception is
        // treated the same way as such text.
        notApplied = co_await handler(desktopID);
    } catch (...) {
        notApplied = describeCurrentException();
    }
    if (self && notApplied) {
        setErrorMessage(QStringLiteral("Space rules were not applied: ") + *notApplied);
    }
}

} // namespace varnulo
