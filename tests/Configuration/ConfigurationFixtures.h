/*
 * Helpers that build test configuration objects, edit a JSON tree at a key path, and drive a QCoro
 * task to its end from synchronous test code. awaitTask starts a detail::settle coroutine that
 * writes the task's result, its exception and a done flag into awaitTask's own locals. It then
 * pumps the Qt event loop until that flag is set, and either rethrows the stored exception or
 * returns the stored value.
 */
#pragma once

#include "Configuration/AppConfiguration.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <exception>
#include <optional>

namespace varnulo::test {

inline CustomActionConfiguration makeAction(const QString& name = QStringLiteral("Action"),
                                            const QString& command = QStringLiteral("true"))
{
    CustomActionConfiguration action;
    // A new id on each call, so actions built from the same arguments still carry different ids.
    action.id = QUuid::createUuid();
    action.name = name;
    action.isEnabled = true;
    action.type = CustomActionType::shellCommand;
    action.command = command;
    return action;
}

inline DesktopConfiguration makeDesktop(const QString& name = QStringLiteral("Desktop"))
{
    DesktopConfiguration desktop;
    desktop.id = DesktopConfigurationID::generate();
    desktop.availability = DesktopAvailability::placeholder;
    desktop.name = name;
    return desktop;
}

inline CustomActionEnvironmentVariable makeVariable(const QString& key, const QString& value = QStringLiteral("v"))
{
    return CustomActionEnvironmentVariable{QUuid::createUuid(), key, value};
}

// Returns `root` with the member at `path` ("desktops/0/name") replaced, or removed when `value` is none.
inline QJsonValue withMember(const QJsonValue& root, QStringList path, const std::optional<QJsonValue>& value)
{
    // One path segment is consumed per level of recursion. For root {"desktops":[{...}]} and path
    // desktops, 0, name, the object branch recurses with 0, name, the array branch recurses with
    // name, and the innermost call inserts the value.
    const QString head = path.takeFirst();
    if (root.isArray()) {
        QJsonArray array = root.toArray();
        // A segment that is not a number gives index 0, because QString::toInt returns 0 on
        // failure.
        const int index = head.toInt();
        if (path.isEmpty()) {
            if (value) {
                array[index] = *value;
            } else {
                array.removeAt(index);
            }
        } else {
            // JSON values are held by value here, so the edited child is rebuilt and stored back
            // at the same index.
            array[index] = withMember(array.at(index), path, value);
        }
        return array;
    }
    // A root that is neither array nor object yields an empty object, so the member is put into a
    // fresh object.
    QJsonObject object = root.toObject();
    if (path.isEmpty()) {
        if (value) {
            object.insert(head, *value);
        } else {
            object.remove(head);
        }
    } else {
        object.insert(head, withMember(object.value(head), path, value));
    }
    return object;
}

namespace detail {

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done)
{
    // Any exception is caught and stored rather than left to escape the coroutine. done is set on
    // both paths, which lets awaitTask's loop end.
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// A task with no value records true as its sign of success, since std::optional cannot hold void.
inline QCoro::Task<> settle(QCoro::Task<> task, std::optional<bool>* value, std::exception_ptr* error, bool* done)
{
    try {
        co_await std::move(task);
        *value = true;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

} // namespace detail

// Runs a task to its end and returns its value or rethrows its exception. (QCoro::waitFor, and
// so runTask, never returns when the task throws.)
template<typename T>
T awaitTask(QCoro::Task<T>&& task)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    // The pointers refer to the locals above. They stay valid because the loop below does not
    // return until settle has set done.
    detail::settle(std::move(task), &value, &error, &done);
    while (!done) {
        // Each pass waits up to 50 ms for events, such as those that resume the task.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    // For a void task the stored flag only marks success, so nothing is returned.
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

} // namespace varnulo::test
