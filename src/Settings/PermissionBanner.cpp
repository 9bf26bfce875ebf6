/*
 * Builds a hidden, orange-tinted card holding a lock symbol, a wrapping text and a Details button.
 * setSummary keeps the text current from a PermissionSummary. It shows the banner only while
 * Accessibility or System Events automation is missing. Details runs the action given at
 * construction, if there is one.
 */
#include "Settings/PermissionBanner.h"

#include "Settings/SettingsCard.h"
#include "Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

PermissionBanner::PermissionBanner(std::function<void()> detailsAction, QWidget* parent)
    : QWidget(parent)
    , m_detailsAction(std::move(detailsAction))
{
    setObjectName(QStringLiteral("PermissionBanner"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The card's fill is derived from the palette: its orange at 12 percent opacity.
    auto* card = new SettingsCard(
        8, [](const QPalette& palette) { return SettingsStyle::withOpacity(SettingsStyle::color(palette, Tint::orange), 0.12); },
        nullptr);
    outer->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("lock.shield"), 16, Tint::orange));
    m_text = SettingsStyle::makeLabel(QString(), TextStyle::body, Tint::orange, false, true);
    m_text->setObjectName(QStringLiteral("PermissionBannerText"));
    row->addWidget(m_text, 1);
    m_details = new QPushButton(QStringLiteral("Details"));
    m_details->setObjectName(QStringLiteral("PermissionBannerDetails"));
    m_details->setAccessibleName(QStringLiteral("Permission details"));
    row->addWidget(m_details);
    connect(m_details, &QPushButton::clicked, this, [this] {
        // An empty action is allowed; Details then does nothing.
        if (m_detailsAction) {
            m_detailsAction();
        }
    });
    setVisible(false);
}

bool PermissionBanner::isShown(const PermissionSummary& summary)
{
    return summary.accessibility.state == PermissionStatusState::missing
        || summary.automationSystemEvents.state == PermissionStatusState::missing;
}

QString PermissionBanner::text(const PermissionSummary& summary)
{
    // When permissionSummaryText has nothing to say, a general sentence is shown instead.
    return permissionSummaryText(summary).value_or(QStringLiteral("Some actions may need permission before they can run."));
}

void PermissionBanner::setSummary(const PermissionSummary& summary)
{
    const QString shown = text(summary);
    // The label is set only when its text differs, so repeated identical summaries leave it
    // untouched.
    if (m_text->text() != shown) {
        m_text->setText(shown);
    }
    // The text is updated even while the banner stays hidden, so it is already current when the
    // banner next appears.
    setVisible(isShown(summary));
}

} // namespace varnulo
