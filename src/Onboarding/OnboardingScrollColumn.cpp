/*
 * Keeps a column of stacked widgets inside a frameless, transparent scroll area whose vertical bar
 * appears only when the content is taller than the column. The constructor builds the inner widget
 * and its vertical layout, and watches that widget for layout requests. Each layout request, and
 * each resize of the column, runs updateScrollBar. That method measures the content at the
 * column's width, shows or hides the bar, and then sizes the inner widget by hand to the viewport.
 */
#include "Onboarding/OnboardingScrollColumn.h"

#include <QEvent>
#include <QScrollBar>

#include <QVBoxLayout>

#include <algorithm>

namespace varnulo {

OnboardingScrollColumn::OnboardingScrollColumn(int spacing, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the column's width and the height its texts need at that width, which
    // is less than Qt's own guess from their preferred widths.
    setWidgetResizable(false);
    // Only the buttons inside take the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.22); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

    auto* inner = new QWidget(this);
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(spacing);
    m_content->setSizeConstraint(QLayout::SetNoConstraint);
    setWidget(inner);
    // setWidget turns the fill on; the backdrop must show through.
    inner->setAutoFillBackground(false);
    // A notice added to or removed from the layout posts a LayoutRequest on the inner widget, so
    // the filter measures again then, not only on resize.
    inner->installEventFilter(this);
}

bool OnboardingScrollColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateScrollBar();
    }
    return QScrollArea::eventFilter(watched, event);
}

void OnboardingScrollColumn::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    updateScrollBar();
}

void OnboardingScrollColumn::updateScrollBar()
{
    QWidget* inner = widget();
    if (!inner || width() <= 0) {
        return;
    }
    const auto neededHeight = [inner](int width) {
        // heightForWidth gives -1 when the widget has no width-dependent height; the size hint
        // stands in then.
        const int height = inner->heightForWidth(width);
        return height >= 0 ? height : inner->sizeHint().height();
    };
    // Measured at the full width, before the bar takes its 8 pixels, so showing the bar cannot
    // make a column that fits start to overflow.
    const bool overflows = neededHeight(width()) > height();
    setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Read after the policy change, because turning the bar on narrows the viewport and the texts
    // must wrap at what is left.
    const int contentWidth = viewport()->width();
    // At least the viewport's height, so short content still fills the column: with a 400-pixel
    // viewport, a need of 300 gives 400, and a need of 520 gives 520 with 120 to scroll.
    inner->resize(contentWidth, std::max(viewport()->height(), neededHeight(contentWidth)));
}

} // namespace varnulo
