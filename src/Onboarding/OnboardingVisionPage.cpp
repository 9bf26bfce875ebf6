/*
 * Builds the first onboarding page: a left column holding the header, three feature rows and a
 * Continue button, set beside the animated preview on the right. Continue only asks the view model
 * to advance to the integration step, and the view model decides whether the flow moves.
 * setAnimationPhase passes the caller's phase straight to the preview, so whatever drives the
 * animation drives it through the page.
 */
#include "Onboarding/OnboardingVisionPage.h"

#include "Onboarding/OnboardingButton.h"
#include "Onboarding/OnboardingFeatureRow.h"
#include "Onboarding/OnboardingPageHeader.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/SpaceAutomationPreview.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace varnulo {

OnboardingVisionPage::OnboardingVisionPage(OnboardingViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_continue(new OnboardingButton(OnboardingButton::Style::prominent, this))
    , m_preview(new SpaceAutomationPreview(this))
{
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(38);

    auto* column = new QVBoxLayout();
    column->setSpacing(24);
    column->addWidget(new OnboardingPageHeader(
        QStringLiteral("Workspace modes for macOS"), QStringLiteral("Your Mac adapts to every Space."),
        QStringLiteral("Automatically change Dock, Menu Bar, Appearance, and Stage Manager, or run custom actions when "
                       "switching desktops."),
        this));
    auto* features = new QVBoxLayout();
    features->setSpacing(11);
    features->addWidget(new OnboardingFeatureRow(OnboardingSymbol::Kind::dockRectangle, QStringLiteral("Work Space"),
                                                 QStringLiteral("Dock visible, menu bar ready"), this));
    features->addWidget(new OnboardingFeatureRow(OnboardingSymbol::Kind::moonFill, QStringLiteral("Writing Space"),
                                                 QStringLiteral("Dock hidden, dark appearance"), this));
    features->addWidget(new OnboardingFeatureRow(OnboardingSymbol::Kind::terminal, QStringLiteral("Automation Space"),
                                                 QStringLiteral("Run Bash scripts, AppleScript, or Shortcuts"), this));
    column->addLayout(features);
    // The stretch pushes the button row to the bottom of the column, leaving any spare height
    // between the features and the button.
    column->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_continue->setLabel(QStringLiteral("Continue"), OnboardingSymbol::Kind::arrowRight);
    buttons->addWidget(m_continue);
    // The trailing stretch keeps Continue at the left edge at its own width instead of spreading
    // it across the row.
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Stretch 1 against the preview's 0 gives every extra pixel of width to the text column.
    page->addLayout(column, 1);
    page->addWidget(m_preview, 0, Qt::AlignVCenter);

    // Because advance never moves backwards, a second click after the step has already moved on
    // changes nothing.
    connect(m_continue, &QPushButton::clicked, this,
            [this] { m_viewModel->advance(OnboardingStep::integration); });
}

void OnboardingVisionPage::setAnimationPhase(double phase) { m_preview->setAnimationPhase(phase); }

} // namespace varnulo
