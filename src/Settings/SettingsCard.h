#pragma once

#include <QColor>
#include <QFrame>
#include <QPalette>

#include <functional>

namespace varnulo {

// A rounded panel: a fill and a one-point outline inside the same shape. The colours come from
// the palette each time it is drawn, so the panel follows a change between light and dark.
class SettingsCard : public QFrame {
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QPalette&)>;

    SettingsCard(int cornerRadius, ColorOf fill, ColorOf border, QWidget* parent = nullptr);

    // The window's cards: material fill, outline at `outlineOpacity`.
    static SettingsCard* materialCard(int cornerRadius, double outlineOpacity, QWidget* parent = nullptr);

    void setFill(ColorOf fill);
    void setBorder(ColorOf border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_cornerRadius;
    ColorOf m_fill;
    ColorOf m_border;
};

} // namespace varnulo
