#pragma once

#include <QWidget>

namespace varnulo {

// The Spaces page's illustration: a row of Space pills above the active desktop, which changes
// its look as the selected pill moves.
class SpaceSetupPreview final : public QWidget {
    Q_OBJECT
public:
    explicit SpaceSetupPreview(QWidget* parent = nullptr);

    // 0 draws the resting look, 1 the other one; values between blend them.
    void setAnimationPhase(double phase);
    double animationPhase() const { return m_phase; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_phase = 0.0;
};

} // namespace varnulo
