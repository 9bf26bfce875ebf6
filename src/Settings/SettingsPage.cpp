/*
 * Builds a scroll area whose viewport is painted with a diagonal gradient from the palette's base
 * colour to its window colour. The content sits in a transparent canvas and is capped at a maximum
 * width. The gradient is rebuilt whenever the page's palette changes, and m_applying keeps a
 * palette change from arriving while applyBackground is still running and starting it again.
 */
#include "Settings/SettingsPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QVBoxLayout>

namespace varnulo {

SettingsPage::SettingsPage(QWidget* content, int maximumContentWidth, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(maximumContentWidth);
    // As wide as the page allows up to the maximum, so text wraps at the width it is measured for.
    row->addWidget(content, 1, Qt::AlignTop);
    row->addStretch(0);
    setWidget(canvas);
    viewport()->setAutoFillBackground(true);
    applyBackground();
}

void SettingsPage::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applying) {
        applyBackground();
    }
}

void SettingsPage::applyBackground()
{
    m_applying = true;
    const QPalette colours = palette();
    QLinearGradient gradient(0, 0, 1, 1);
    // ObjectBoundingMode makes the 0..1 coordinates span the whole viewport, so the gradient runs
    // corner to corner at any size without being rebuilt on resize.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, colours.color(QPalette::Base));
    gradient.setColorAt(1, colours.color(QPalette::Window));
    QPalette viewportColours = viewport()->palette();
    viewportColours.setBrush(QPalette::Window, QBrush(gradient));
    viewport()->setPalette(viewportColours);
    m_applying = false;
}

} // namespace varnulo
