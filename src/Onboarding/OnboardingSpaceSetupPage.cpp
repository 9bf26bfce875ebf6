/*
 * Builds the Spaces page. On the left is a scrolling column with the header, a warning notice and
 * three fixed sample profile cards, with a Continue button below it; on the right is a preview
 * widget. The page re-reads the view model on each changed signal to fill the header body and the
 * warning. Continue first awaits the view model's stopSpaceDemo, then clears the button's busy
 * look, then asks the model to advance to the thank-you step, so the step changes only after the
 * stop has finished.
 */
#include "Onboarding/OnboardingSpaceSetupPage.h"

#include "Onboarding/OnboardingButton.h"
#include "Onboarding/OnboardingDemoProfileCard.h"
#include "Onboarding/OnboardingNotice.h"
#include "Onboarding/OnboardingPageHeader.h"
#include "Onboarding/OnboardingPalette.h"
#include "Onboarding/OnboardingScrollColumn.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/SpaceSetupPreview.h"
#include "Support/Detach.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace varnulo {

OnboardingSpaceSetupPage::OnboardingSpaceSetupPage(OnboardingViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_header(new OnboardingPageHeader(QStringLiteral("Configure Your Spaces"),
                                        QStringLiteral("Start with profiles that feel familiar."), QString(), this))
    , m_warning(new OnboardingNotice(OnboardingSymbol::Kind::exclamationmarkTriangle, OnboardingNotice::warningLook(), this))
    , m_continue(new OnboardingButton(OnboardingButton::Style::prominent, this))
    , m_preview(new SpaceSetupPreview(this))
{
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(30);

    auto* column = new QVBoxLayout();
    column->setSpacing(18);
    auto* scroll = new OnboardingScrollColumn(18, this);
    QWidget* inner = scroll->widget();
    QVBoxLayout* upper = scroll->content();
    // Both are created with the page as parent and moved under the scroll column's inner widget,
    // which holds the upper layout they are added to.
    m_header->setParent(inner);
    m_warning->setParent(inner);
    upper->addWidget(m_header);
    upper->addWidget(m_warning);
    auto* cards = new QVBoxLayout();
    cards->setSpacing(12);
    using P = OnboardingPalette;
    // The card texts are fixed strings and are not read from the view model; `inner` parents them
    // to the scrolled content.
    cards->addWidget(new OnboardingDemoProfileCard(
        P::cyan(), QStringLiteral("Space 1"), QStringLiteral("Work"),
        {QStringLiteral("Dock Visible"), QStringLiteral("Menu Bar Visible"), QStringLiteral("Appearance Light")}, inner));
    cards->addWidget(new OnboardingDemoProfileCard(
        P::indigo(), QStringLiteral("Space 2"), QStringLiteral("Writing"),
        {QStringLiteral("Dock Hidden"), QStringLiteral("Menu Bar Hidden"), QStringLiteral("Appearance Dark")}, inner));
    cards->addWidget(new OnboardingDemoProfileCard(
        P::mint(), QStringLiteral("Space 3"), QStringLiteral("Presenting"),
        {QStringLiteral("Dock Visible"), QStringLiteral("Menu Bar Hidden"), QStringLiteral("Stage Manager On")}, inner));
    upper->addLayout(cards);
    upper->addStretch(1);
    column->addWidget(scroll, 1);
    m_continue->setLabel(QStringLiteral("Continue"), OnboardingSymbol::Kind::arrowRight);
    // With an alignment the button keeps its own width instead of stretching across the column.
    column->addWidget(m_continue, 0, Qt::AlignLeft);

    page->addLayout(column, 1);
    // The column has stretch 1 and the preview 0, so all extra width goes to the column while the
    // preview keeps its size at the top.
    page->addWidget(m_preview, 0, Qt::AlignTop);

    connect(m_continue, &QPushButton::clicked, this, [this] {
        // The previous settings are back before the page changes; putting them back can take a
        // moment, so the button shows that it works on it.
        m_continue->setBusy(true);
        // The lambda captures nothing and is called at once, so the model and button are copied
        // into the coroutine frame as QPointer parameters. They turn null if their objects are
        // destroyed while the coroutine waits on stopSpaceDemo, and each use below checks them.
        detach([](QPointer<OnboardingViewModel> model, QPointer<OnboardingButton> button) -> QCoro::Task<> {
            if (model) {
                co_await model->stopSpaceDemo();
            }
            // The busy look is cleared whenever the button still exists, even if the model is
            // gone.
            if (button) {
                button->setBusy(false);
            }
            if (model) {
                // Advancing only moves forward, so this does nothing if the flow is already at the
                // thank-you step.
                model->advance(OnboardingStep::thankYou);
            }
        }(m_viewModel, m_continue));
    });
    connect(m_viewModel, &OnboardingViewModel::changed, this, &OnboardingSpaceSetupPage::refresh);
    // Fills the body and warning once now, before any changed signal arrives.
    refresh();
}

// Example: 1 and no refusal give "Varnulo detected 1 Space. Switch Spaces now…". A count of 3
// gives "3 Spaces", and 0 gives "0 Spaces".
QString OnboardingSpaceSetupPage::spaceSetupBodyText(int detectedRegularSpaceCount, bool demoRefused)
{
    const QString count = detectedRegularSpaceCount == 1 ? QStringLiteral("1 Space")
                                                         : QString::number(detectedRegularSpaceCount) + QStringLiteral(" Spaces");
    const QString suffix = demoRefused
        ? QStringLiteral(". Choose a starting point now, then fine-tune every Space from settings.")
        : QStringLiteral(". Switch Spaces now to feel these sample profiles, then fine-tune every Space from settings.");
    return QStringLiteral("Varnulo detected ") + count + suffix;
}

void OnboardingSpaceSetupPage::setAnimationPhase(double phase) { m_preview->setAnimationPhase(phase); }

void OnboardingSpaceSetupPage::refresh()
{
    const std::optional<QString>& warning = m_viewModel->spaceDemoWarningMessage();
    // Any demo warning counts as a refused demo and switches the body to the wording without live
    // switching.
    m_header->setBody(spaceSetupBodyText(m_viewModel->detectedRegularSpaceCount(), warning.has_value()));
    m_warning->setVisible(warning.has_value());
    // With no warning the text is set empty, so the hidden notice keeps no stale message.
    m_warning->setText(warning.value_or(QString()));
}

} // namespace varnulo
