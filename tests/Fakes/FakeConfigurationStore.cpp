/*
 * An in-memory configuration store whose loads and updates can be held on a gate, deferred to the
 * next event-loop turn, or made to throw, and whose writes can be refused outright. An update
 * copies the stored value, lets beforeTransform stand in for an edit made meanwhile, applies the
 * transform, and stores the result only if no failure is set.
 */
#include "Fakes/FakeConfigurationStore.h"

#include "Support/Error.h"
#include "Support/EventLoopPost.h"

namespace varnulo::test {

namespace {

// Throws when writes are off, before the caller counts or changes anything.
void refuseWrite(bool allowed)
{
    if (!allowed) {
        throw Error(QStringLiteral("unexpected write"));
    }
}

} // namespace

QCoro::Task<AppConfiguration> FakeConfigurationStore::loadConfiguration()
{
    // Counted before any wait, so a load held on the gate already shows.
    ++loads;
    if (const std::shared_ptr<Gate> gate = holdLoads) {
        co_await gate->wait();
    }
    if (answerOnNextTurn) {
        co_await nextTurn();
    }
    if (failLoadWith) {
        throw Error(*failLoadWith);
    }
    // A copy: QCoro's return_value moves from any non-const lvalue it is given.
    co_return AppConfiguration(stored);
}

QCoro::Task<> FakeConfigurationStore::saveConfiguration(AppConfiguration configuration)
{
    refuseWrite(writesAllowed);
    stored = configuration;
    co_return;
}

QCoro::Task<AppConfiguration> FakeConfigurationStore::updateConfiguration(std::function<void(AppConfiguration&)> transform)
{
    // A refused update throws before it is counted in updates.
    refuseWrite(writesAllowed);
    ++updates;
    if (answerOnNextTurn) {
        co_await nextTurn();
    }
    AppConfiguration working = stored;
    if (beforeTransform) {
        beforeTransform(working);
    }
    transform(working);
    // Throwing here, after the transform ran on the working copy, leaves stored as it was.
    if (failUpdateWith) {
        throw Error(*failUpdateWith);
    }
    stored = working;
    co_return AppConfiguration(stored);
}

QCoro::Task<AppConfiguration> FakeConfigurationStore::previewImport(QByteArray)
{
    co_return AppConfiguration{};
}

QCoro::Task<QByteArray> FakeConfigurationStore::exportConfiguration()
{
    co_return QByteArray();
}

QCoro::Task<AppConfiguration> FakeConfigurationStore::importConfiguration(QByteArray)
{
    refuseWrite(writesAllowed);
    co_return AppConfiguration{};
}

} // namespace varnulo::test
