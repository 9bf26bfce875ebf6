#pragma once

#include <QWidget>

namespace varnulo {

// The vision and ready pages' illustration: a fanned stack of four miniature desktops that slides
// sideways with the animation phase.
class SpaceAutomationPreview final : public QWidget {
    Q_OBJECT
public:
    explicit SpaceAutomationPreview(QWidget* parent = nullptr);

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
