#pragma once

namespace varnulo {

// Which neighbour a custom action changes places with.
enum class CustomActionMoveDirection { up, down };

} // namespace varnulo
