#pragma once

namespace varnulo {

// The two activation policies the application uses; the raw values are the platform's.
enum class ActivationPolicy { regular = 0, accessory = 1 };

// Something that applies an activation policy to the running application.
class ActivationPolicyApplying {
public:
    virtual ~ActivationPolicyApplying() = default;
    virtual bool setActivationPolicy(ActivationPolicy policy) = 0;
};

} // namespace varnulo
