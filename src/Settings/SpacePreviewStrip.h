#pragma once

#include "Configuration/DesktopConfiguration.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace varnulo {

// Four tiles that preview what a desktop's built-in behaviours set: Dock, Menu Bar, Mode, Stage.
class SpacePreviewStrip final : public QWidget {
    Q_OBJECT
public:
    explicit SpacePreviewStrip(QWidget* parent = nullptr);

    // The value a tile shows.
    static QString tileValue(TernaryAction value, const QString& enableText, const QString& disableText);

    void setDesktop(const DesktopConfiguration& desktop);
    const QList<QLabel*>& valueLabels() const { return m_values; }

private:
    QList<QLabel*> m_values;
};

} // namespace varnulo
