#pragma once

#include <QString>

#include <array>

namespace varnulo {

// The onboarding pages in the order of the flow.
enum class OnboardingStep { vision, integration, spaceSetup, thankYou };

inline constexpr std::array<OnboardingStep, 4> allOnboardingSteps = {
    OnboardingStep::vision, OnboardingStep::integration, OnboardingStep::spaceSetup, OnboardingStep::thankYou};

// Position in the flow, from 0.
inline constexpr int onboardingStepIndex(OnboardingStep step) noexcept { return static_cast<int>(step); }

} // namespace varnulo
