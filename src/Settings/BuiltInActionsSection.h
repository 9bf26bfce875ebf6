#pragma once

#include "Configuration/DesktopConfiguration.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace varnulo {

class BuiltInActionRow;
class SettingsCard;
class SettingsViewModel;

// "System Appearance": the four built-in behaviours of a desktop, dimmed and locked with a note
// while the desktop is paused.
class BuiltInActionsSection final : public QWidget {
    Q_OBJECT
public:
    explicit BuiltInActionsSection(SettingsViewModel* viewModel, QWidget* parent = nullptr);

    void setDesktop(const DesktopConfiguration& desktop);
    const QList<BuiltInActionRow*>& rows() const { return m_rows; }
    SettingsCard* card() const { return m_card; }
    QWidget* pausedNote() const { return m_pausedNote; }

private:
    QList<BuiltInActionRow*> m_rows;
    SettingsCard* m_card;
    QWidget* m_pausedNote;
};

} // namespace varnulo
