#pragma once

#include "Onboarding/OnboardingSymbol.h"

#include <QPushButton>
#include <QTimer>

namespace varnulo {

// A push button in the onboarding window's look: `prominent` is the page's main action (filled
// with the accent colour), otherwise a plain bordered button. While busy its label gives way to
// a small spinning indicator and it does not react.
class OnboardingButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Style { prominent, plain };

    OnboardingButton(Style style, QWidget* parent = nullptr);

    // Title and symbol of the label; the accessible name follows the title.
    void setLabel(const QString& title, OnboardingSymbol::Kind symbol);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

private:
    void applyLabel();
    void advanceSpinner();

    Style m_style;
    QString m_title;
    OnboardingSymbol::Kind m_symbol = OnboardingSymbol::Kind::arrowRight;
    bool m_busy = false;
    int m_spinnerStep = 0;
    QTimer m_spinner;
};

} // namespace varnulo
