#pragma once

#include <QScrollArea>

namespace varnulo {

// A vertically scrolling page over the window's gradient (text background at the top leading
// corner to window background at the bottom trailing corner); its content is held at most
// `maximumContentWidth` wide at the top leading corner.
class SettingsPage final : public QScrollArea {
    Q_OBJECT
public:
    SettingsPage(QWidget* content, int maximumContentWidth, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyBackground();
    bool m_applying = false;
};

} // namespace varnulo
