#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace varnulo {

// The upper part of a page's text column. The window has a fixed size, and a notice that appears
// (a refused demo, limited detection) can make the column taller than the page: then it scrolls
// instead of squeezing its texts into each other. Transparent over the backdrop.
class OnboardingScrollColumn final : public QScrollArea {
    Q_OBJECT
public:
    explicit OnboardingScrollColumn(int spacing, QWidget* parent = nullptr);

    // Where the column's widgets go, top to bottom.
    QVBoxLayout* content() const { return m_content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Qt sizes the content from its preferred height, which for wrapped texts is taller than
    // they need at the column's width: size it, and decide on the scroll bar, from that width.
    void updateScrollBar();

    QVBoxLayout* m_content;
};

} // namespace varnulo
