#pragma once

#include "Automation/BuiltInBehaviour.h"
#include "Configuration/DesktopConfiguration.h"
#include "Settings/SettingsStyle.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace varnulo {

class SettingsViewModel;

// One behaviour of the "System Appearance" card: its icon, title, a sentence for the current value
// and the pop-up of Do Nothing / enable / disable that writes the value through the view model.
class BuiltInActionRow final : public QWidget {
    Q_OBJECT
public:
    using Field = TernaryAction BuiltInActionConfiguration::*;

    // The behaviour's own settings words, and what this window adds: the tile's colour.
    struct Spec {
        BuiltInBehaviour::SettingsText text;
        SettingsStyle::Tint iconColor;
        Field keyPath;
    };

    // Dock, Menu Bar, Appearance, Stage Manager: the run order.
    static QList<Spec> specs();
    static QString subtitle(const Spec& spec, TernaryAction selection);

    BuiltInActionRow(SettingsViewModel* viewModel, Spec spec, QWidget* parent = nullptr);

    void setDesktop(const DesktopConfiguration& desktop);
    QComboBox* picker() const { return m_picker; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    const Spec& spec() const { return m_spec; }

private:
    SettingsViewModel* m_viewModel;
    Spec m_spec;
    DesktopConfigurationID m_desktopID;
    QLabel* m_subtitle;
    QComboBox* m_picker;
};

} // namespace varnulo
