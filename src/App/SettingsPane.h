#pragma once

namespace varnulo {

// The panes of the settings window, in order.
enum class SettingsPane { general, spaces };

} // namespace varnulo
