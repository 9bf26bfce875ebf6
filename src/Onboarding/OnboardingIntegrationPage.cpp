/*
 * Builds the permissions page and keeps it in step with the view model. The constructor lays out a
 * scrolling text column, the two permission cards and a bottom row on the left, and the preview
 * with the continue-anyway offer on the right. It wires each button to a view-model call and
 * connects changed to refresh. refresh reads the permission summary, the capability message and
 * the grant state, and pushes them into the widgets. setPolling starts, keeps or drops the
 * coroutine that polls the view model.
 */
#include "Onboarding/OnboardingIntegrationPage.h"

#include "Onboarding/IntegrationPreview.h"
#include "Onboarding/OnboardingButton.h"
#include "Onboarding/OnboardingNotice.h"
#include "Onboarding/OnboardingPageHeader.h"
#include "Onboarding/OnboardingPermissionCard.h"
#include "Onboarding/OnboardingScrollColumn.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Support/Detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace varnulo {

OnboardingIntegrationPage::OnboardingIntegrationPage(OnboardingViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_accessibility(new OnboardingPermissionCard(
          {QStringLiteral("Accessibility"), QStringLiteral("Required to detect Space changes and control UI elements."),
           QStringLiteral("Enable Varnulo in Privacy & Security, then return here."), QStringLiteral("Grant Access")},
          this))
    , m_automation(new OnboardingPermissionCard(
          {QStringLiteral("Automation"),
           QStringLiteral("Required for Dock, Menu Bar, Appearance, Stage Manager, and custom actions."),
           QStringLiteral("Allow Varnulo to automate System Events when macOS asks."), QStringLiteral("Enable Automation")},
          this))
    , m_capability(new OnboardingNotice(OnboardingSymbol::Kind::exclamationmarkTriangle, OnboardingNotice::warningLook(), this))
    , m_offer(new QWidget(this))
    , m_continueAnyway(new OnboardingButton(OnboardingButton::Style::plain, m_offer))
    , m_primary(new OnboardingButton(OnboardingButton::Style::prominent, this))
    , m_preview(new IntegrationPreview(this))
{
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(28);

    auto* column = new QVBoxLayout();
    // A little tighter above the bottom row than between the blocks, so both cards of the
    // first check fit without scrolling.
    column->setSpacing(12);
    auto* scroll = new OnboardingScrollColumn(18, this);
    QVBoxLayout* upper = scroll->content();
    upper->addWidget(new OnboardingPageHeader(
        QStringLiteral("Enable Mac Integration"), QStringLiteral("Enable Space-aware automation."),
        QStringLiteral("Varnulo needs Accessibility and Automation to detect Space changes and apply your workspace "
                       "preferences automatically."),
        scroll->widget()));
    auto* privacy = new OnboardingNotice(OnboardingSymbol::Kind::lockShield, OnboardingNotice::quietLook(), scroll->widget());
    privacy->setText(QStringLiteral("Varnulo never records your screen or reads personal content. Permissions are only "
                                    "used to apply your workspace preferences automatically."));
    upper->addWidget(privacy);
    // It was created with the page as its parent; it moves into the scroll content so it scrolls
    // with the texts.
    m_capability->setParent(scroll->widget());
    upper->addWidget(m_capability);

    // Keeps the texts at the top when the column is taller than its content.
    upper->addStretch(1);
    column->addWidget(scroll, 1);
    // The cards stay below the scrolling texts, whole and in view whatever notices show above.
    auto* cards = new QVBoxLayout();
    cards->setSpacing(12);
    cards->addWidget(m_accessibility);
    cards->addWidget(m_automation);
    column->addLayout(cards);

    auto* bottom = new QHBoxLayout();
    bottom->addWidget(m_primary);
    auto* checking = new QLabel(QStringLiteral("Varnulo checks again automatically."), this);
    checking->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.46); font-size: 12px;"));
    checking->setWordWrap(true);
    bottom->addWidget(checking, 1);
    column->addLayout(bottom);

    page->addLayout(column, 1);

    // The text column is full: the offer goes under the preview, where there is room for it.
    auto* offerLayout = new QVBoxLayout(m_offer);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    offerLayout->setSpacing(8);
    auto* offerNotice =
        new OnboardingNotice(OnboardingSymbol::Kind::exclamationmarkTriangle, OnboardingNotice::warningLook(), m_offer);
    offerNotice->setText(continueWithoutPermissionsText());
    offerLayout->addWidget(offerNotice);
    m_continueAnyway->setLabel(QStringLiteral("Continue Without Permissions"), OnboardingSymbol::Kind::arrowRight);
    offerLayout->addWidget(m_continueAnyway, 0, Qt::AlignLeft);
    // The preview's width is read once here, so the offer does not follow later changes to it.
    m_offer->setFixedWidth(m_preview->width());
    auto* side = new QVBoxLayout();
    side->setSpacing(12);
    side->addWidget(m_preview);
    side->addWidget(m_offer);
    side->addStretch(1);
    page->addLayout(side);

    connect(m_accessibility, &OnboardingPermissionCard::requestClicked, this, [this] {
        // The request task is handed to detach rather than awaited, so the click returns at once;
        // the card's busy state reaches it through changed and refresh.
        detach(m_viewModel->runPermissionRequest(OnboardingViewModel::Permission::accessibility));
    });
    connect(m_automation, &OnboardingPermissionCard::requestClicked, this, [this] {
        detach(m_viewModel->runPermissionRequest(OnboardingViewModel::Permission::automation));
    });
    connect(m_primary, &QPushButton::clicked, this, [this] { detach(m_viewModel->refreshPermissionsAndAdvance()); });
    // Unlike the other buttons, a plain synchronous call with no task.
    connect(m_continueAnyway, &QPushButton::clicked, this, [this] { m_viewModel->continueWithoutPermissions(); });
    connect(m_viewModel, &OnboardingViewModel::changed, this, &OnboardingIntegrationPage::refresh);
    // An initial sync, so the widgets show the current state before the first changed signal.
    refresh();
}

OnboardingIntegrationPage::~OnboardingIntegrationPage() = default;

QString OnboardingIntegrationPage::continueWithoutPermissionsText()
{
    return QStringLiteral("Varnulo still cannot confirm both permissions. Without them, Space switching and the "
                          "built-in actions will not work.");
}

void OnboardingIntegrationPage::setAnimationPhase(double phase) { m_preview->setAnimationPhase(phase); }

void OnboardingIntegrationPage::setPolling(bool polling)
{
    if (!polling) {
        // Resetting the optional destroys the TaskHandle; a later call with true starts a new
        // poll.
        m_poll.reset();
        return;
    }
    // A poll that is still running is kept rather than doubled; a finished one falls through and
    // is replaced.
    if (isPolling()) {
        return;
    }
    // The lambda holds a QPointer rather than the raw pointer, so it skips the poll if the view
    // model is gone by the time it runs.
    QPointer<OnboardingViewModel> viewModel(m_viewModel);
    m_poll.emplace([viewModel](std::stop_token token) -> QCoro::Task<> {
        if (viewModel) {
            // The stop token the handle passes in is forwarded to the view model's poll.
            co_await viewModel->pollPermissionsOnIntegrationStep(token);
        }
    });
}

void OnboardingIntegrationPage::refresh()
{
    const PermissionSummary& summary = m_viewModel->permissionSummary();
    m_accessibility->setState(summary.accessibility.state);
    m_automation->setState(summary.automationSystemEvents.state);
    m_accessibility->setProblem(summary.accessibility.problem);
    m_automation->setProblem(summary.automationSystemEvents.problem);
    m_accessibility->setBusy(m_viewModel->isRequestingAccessibility());
    m_automation->setBusy(m_viewModel->isRequestingAutomation());
    // The Automation card stays at 0.52 opacity until Accessibility is granted.
    m_automation->setCardOpacity(summary.accessibility.state == PermissionStatusState::granted ? 1.0 : 0.52);

    const std::optional<QString>& capability = m_viewModel->capabilityMessage();
    m_capability->setVisible(capability.has_value());
    // Empty text when there is no message; the notice is hidden in that case anyway.
    m_capability->setText(capability.value_or(QString()));

    const bool granted = m_viewModel->arePermissionsGranted();
    m_primary->setLabel(granted ? QStringLiteral("Continue") : QStringLiteral("Complete Permissions"),
                        granted ? OnboardingSymbol::Kind::arrowRight : OnboardingSymbol::Kind::lock);
    // Enabled only when arePermissionsGranted() is true, so the "Complete Permissions" label
    // always sits on a disabled button.
    m_primary->setEnabled(granted);
    // Shown only while the permissions are not granted and the view model offers to continue
    // without them.
    m_offer->setVisible(!granted && m_viewModel->offersContinueWithoutPermissions());
}

} // namespace varnulo
