#pragma once

#include "Configuration/ConfigurationStoring.h"
#include "Fakes/Gate.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varnulo::test {

// In-memory configuration store with the update semantics the real store has; can be made to
// fail, to answer on the same turn, or to refuse every write.
class FakeConfigurationStore final : public ConfigurationStoring {
public:
    AppConfiguration stored;
    std::optional<QString> failLoadWith;
    std::optional<QString> failUpdateWith;
    int loads = 0;
    int updates = 0;
    // Runs between the load and the transform of every update (an edit made meanwhile).
    std::function<void(AppConfiguration&)> beforeTransform;
    // Off: loads and updates finish without waiting for the next event-loop turn.
    bool answerOnNextTurn = true;
    // Off: every save, update or import throws, for callers that must only read.
    bool writesAllowed = true;
    // While set, every load waits here until it opens.
    std::shared_ptr<Gate> holdLoads;

    QCoro::Task<AppConfiguration> loadConfiguration() override;
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override;
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override;
    QCoro::Task<AppConfiguration> previewImport(QByteArray data) override;
    QCoro::Task<QByteArray> exportConfiguration() override;
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override;
};

} // namespace varnulo::test
