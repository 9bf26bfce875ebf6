#pragma once

#include "Automation/CustomActionPreviewRunner.h"
#include "Automation/DesktopActionPreviewRunner.h"
#include "Automation/RuleScheduler.h"
#include "Shell/AppPlatform.h"
#include "Shell/ShellStores.h"
#include "SpaceInventory/SpaceInventoryCoordinator.h"
#include "SpaceInventory/SpaceMonitor.h"

#include <memory>

namespace varnulo {

class ProcessRunner;

// The automation engine and the Space monitor: none before the launch builds them (and none
// after a previews launch), then the same objects for the rest of the process. The parts of the
// shell read them from here; only the launch builds them.
class AutomationMachinery {
public:
    void build(const AppPlatform& platform, const ShellStores& stores);

    const std::shared_ptr<SpaceInventoryCoordinator>& spaceInventoryCoordinator() const { return m_spaceInventoryCoordinator; }
    const std::shared_ptr<SpaceMonitor>& spaceMonitor() const { return m_spaceMonitor; }
    const std::shared_ptr<RuleScheduler>& ruleScheduler() const { return m_ruleScheduler; }
    // Whether a rule run or a preview may still change settings: a rule run in progress, or a
    // process of a rule run or preview that was asked to end and is not gone yet.
    bool changesRunning() const;
    const std::shared_ptr<CustomActionPreviewRunner>& customActionPreviewRunner() const { return m_customActionPreviewRunner; }
    const std::shared_ptr<DesktopActionPreviewRunner>& desktopActionPreviewRunner() const
    {
        return m_desktopActionPreviewRunner;
    }

private:
    std::shared_ptr<SpaceInventoryCoordinator> m_spaceInventoryCoordinator;
    std::shared_ptr<SpaceMonitor> m_spaceMonitor;
    std::shared_ptr<RuleScheduler> m_ruleScheduler;
    std::shared_ptr<ProcessRunner> m_changeRunner;
    std::shared_ptr<CustomActionPreviewRunner> m_customActionPreviewRunner;
    std::shared_ptr<DesktopActionPreviewRunner> m_desktopActionPreviewRunner;
};

} // namespace varnulo
