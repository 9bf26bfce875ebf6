#pragma once

#include "Onboarding/OnboardingSymbol.h"

#include <QWidget>

namespace varnulo {

// One feature of the vision page: a cyan symbol on a small tile, a title and a detail line.
class OnboardingFeatureRow final : public QWidget {
    Q_OBJECT
public:
    OnboardingFeatureRow(OnboardingSymbol::Kind symbol, const QString& title, const QString& detail,
                         QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingSymbol::Kind m_symbol;
};

} // namespace varnulo
