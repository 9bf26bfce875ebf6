#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace varnulo {

// The label row of a disclosure: a chevron button (the keyboard's and the accessibility bus's
// handle), a symbol, a title and a subtitle. A click anywhere on the row toggles it.
class SettingsDisclosureHeader final : public QWidget {
    Q_OBJECT
public:
    SettingsDisclosureHeader(const QString& symbolName, const QString& title, const QString& subtitle,
                             QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    // Sets the state without telling anyone (a sync from the model).
    void setExpanded(bool expanded);
    QToolButton* button() const { return m_button; }

signals:
    // The user expanded or collapsed it.
    void toggledByUser(bool expanded);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void toggle();
    void applyChevron();

    QToolButton* m_button;
    bool m_expanded = false;
};

} // namespace varnulo
