#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace varnulo {

// One of the Spaces page's three sample profiles: a colour swatch with its Space label, the
// profile's name and its settings as small pills.
class OnboardingDemoProfileCard final : public QWidget {
    Q_OBJECT
public:
    OnboardingDemoProfileCard(const QColor& color, const QString& spaceLabel, const QString& name,
                              const QStringList& settings, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

} // namespace varnulo
