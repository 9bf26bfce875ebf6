#pragma once

#include <QWidget>

namespace varnulo {

// The integration page's illustration: one desktop whose Dock, menu bar and appearance follow the
// animation phase, with the three values spelled out below it.
class IntegrationPreview final : public QWidget {
    Q_OBJECT
public:
    explicit IntegrationPreview(QWidget* parent = nullptr);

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
