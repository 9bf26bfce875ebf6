#pragma once

#include "SpaceInventory/SkyLightClientProviding.h"

namespace varnulo {

// Reads the Space layout from the window server's private SkyLight framework, opened at run time.
// Where the framework is missing it still works: every read fails with `unavailable`.
class SkyLightClient : public SkyLightClientProviding {
public:
    static constexpr const char* libraryPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";

    SkyLightClient();

    QStringList failedSymbols() const override;
    std::optional<QString> activeMenuBarDisplayIdentifier() override;
    QList<SkyLightDisplaySpaces> managedDisplaySpaces() override;

private:
    using DefaultConnection = int (*)();
    using CopyManagedDisplaySpaces = const void* (*)(int);
    using CopyActiveMenuBarDisplayIdentifier = const void* (*)(int);

    bool m_opened = false;
    DefaultConnection m_defaultConnection = nullptr;
    CopyManagedDisplaySpaces m_copyManagedDisplaySpaces = nullptr;
    CopyActiveMenuBarDisplayIdentifier m_copyActiveMenuBarDisplayIdentifier = nullptr;
};

} // namespace varnulo
