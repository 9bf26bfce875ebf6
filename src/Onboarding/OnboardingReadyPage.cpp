/*
 * Builds the final page. The left column holds a header, up to three icon-and-text summary lines
 * and the "Open Spaces Settings" button, with the animated preview on the right. refresh runs at
 * construction and on every view-model change. It shows the detection line only when regular
 * spaces were detected and the integration line only when both permissions are granted, and it
 * marks the button busy while completion runs. The button starts completion through the view
 * model, and the animation phase is passed straight to the preview.
 */
#include "Onboarding/OnboardingReadyPage.h"

#include "Onboarding/OnboardingButton.h"
#include "Onboarding/OnboardingPageHeader.h"
#include "Onboarding/OnboardingPalette.h"
#include "Onboarding/OnboardingViewModel.h"
#include "Onboarding/SpaceAutomationPreview.h"
#include "Support/Detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace varnulo {

namespace {

// Returns a row widget holding a 16-pixel icon in 82% white, the text beside it and a trailing
// stretch. The row's accessible name is the text, so it reads as one item.
QWidget* summaryLine(OnboardingSymbol::Kind symbol, const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(line);
    icon->setPixmap(OnboardingSymbol::icon(symbol, OnboardingPalette::white(0.82), 16).pixmap(16, 16));
    auto* label = new QLabel(text, line);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.82); font-size: 14px; font-weight: 600;"));
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addStretch(1);
    line->setAccessibleName(text);
    return line;
}

} // namespace

OnboardingReadyPage::OnboardingReadyPage(OnboardingViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_detectionReady(summaryLine(OnboardingSymbol::Kind::rectangle3Group, QStringLiteral("Space detection is ready"), this))
    , m_integrationEnabled(
          summaryLine(OnboardingSymbol::Kind::checkmarkShieldFill, QStringLiteral("Mac integration is enabled"), this))
    , m_open(new OnboardingButton(OnboardingButton::Style::prominent, this))
    , m_preview(new SpaceAutomationPreview(this))
{
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(38);

    auto* column = new QVBoxLayout();
    column->setSpacing(22);
    column->addWidget(new OnboardingPageHeader(
        QStringLiteral("Ready"), QStringLiteral("Varnulo is watching your Spaces."),
        QStringLiteral("Open Spaces settings to review the detected profiles and choose what each workspace should do."),
        this));
    auto* lines = new QVBoxLayout();
    lines->setSpacing(12);
    lines->addWidget(m_detectionReady);
    lines->addWidget(m_integrationEnabled);
    // The privacy line has no member and no condition, so refresh never hides it.
    lines->addWidget(summaryLine(OnboardingSymbol::Kind::lockFill, QStringLiteral("Profiles stay local on this Mac"), this));
    column->addLayout(lines);
    column->addStretch(1);
    m_open->setLabel(QStringLiteral("Open Spaces Settings"), OnboardingSymbol::Kind::sliderHorizontal3);
    column->addWidget(m_open, 0, Qt::AlignLeft);

    page->addLayout(column, 1);
    // The preview keeps its own width and is centred vertically; the text column takes the
    // remaining space.
    page->addWidget(m_preview, 0, Qt::AlignVCenter);

    connect(m_open, &QPushButton::clicked, this, [this] {
        // Further clicks do nothing while a completion is running; refresh shows the button busy
        // during that time.
        if (!m_viewModel->isCompleting()) {
            // The returned task is handed to detach rather than awaited here.
            detach(m_viewModel->completeOnboarding());
        }
    });
    connect(m_viewModel, &OnboardingViewModel::changed, this, &OnboardingReadyPage::refresh);
    // Runs once so the lines match the view model before the first change signal.
    refresh();
}

void OnboardingReadyPage::setAnimationPhase(double phase) { m_preview->setAnimationPhase(phase); }

void OnboardingReadyPage::refresh()
{
    // Only claim detection when there is something detected.
    m_detectionReady->setVisible(m_viewModel->detectedRegularSpaceCount() > 0);
    // Nor integration after continuing without the permissions.
    const PermissionSummary& permissions = m_viewModel->permissionSummary();
    m_integrationEnabled->setVisible(permissions.accessibility.state == PermissionStatusState::granted
                                     && permissions.automationSystemEvents.state == PermissionStatusState::granted);
    m_open->setBusy(m_viewModel->isCompleting());
}

} // namespace varnulo
