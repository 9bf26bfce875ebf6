#pragma once

#include <QWidget>

class QPainter;

namespace varnulo {

// An onboarding page's animated picture: a fixed size, a name for assistive tools, and a redraw
// whenever the window's animation phase moves.
class OnboardingIllustration : public QWidget {
    Q_OBJECT
public:
    // 0 draws the resting look, 1 the other one; values between blend them.
    void setAnimationPhase(double phase);
    double animationPhase() const { return m_phase; }

    QSize sizeHint() const override { return m_size; }

protected:
    OnboardingIllustration(QSize size, const QString& accessibleName, QWidget* parent);

    // The translucent rounded panel each picture stands on.
    static void paintPanel(QPainter& painter, const QRectF& panel, double radius, double fillOpacity);
    // A panel the widget's width, centred to hold `contentHeight` inside `padding`; returns the
    // room for the content.
    QRectF paintCentredPanel(QPainter& painter, double contentHeight, double padding) const;

private:
    QSize m_size;
    double m_phase = 0.0;
};

} // namespace varnulo
