#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <optional>


namespace varnulo {

// A one-line field for a text of the configuration (a name, a folder, a variable). It edits a text
// of up to `editableLength` characters in place, whatever the configuration holds. A line edit
// lays its whole text out at every keystroke, so a longer text would hold the window for seconds
// at each one: such a text is shown cut, read only, and never written back, and the field's hint
// says why. An edit that would make the text longer than that is refused whole (a paste is not
// cut short), and the hint says so. A text holding direction controls (U+202E and the rest), which
// may make it read reversed or as another one, or line breaks and other control characters, which
// the field draws as spaces, is named in the hint with those shown.
//
// A text set from outside the field's own editing (QLineEdit::setText) is taken as the user's
// edit: it is made as one keystroke would make it, undoable on its own (setText has cleared the
// typing before it from the field's undo history) and handed on through textEdited, or refused
// whole, as a keystroke would be, and the field shows the stored text again. An assistive tool sets
// text through LineFieldAccessible, which offers that only while the field can be edited and is
// told every set was done: such a set is stored whole, also past the bound (the field then shows
// the stored text cut, as it shows any longer one).
class SettingsTextField final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr qsizetype editableLength = 100000;
    // How much of a longer text the field shows.
    static constexpr qsizetype shownLength = 1000;

    SettingsTextField(const QString& placeholder, const QString& accessibleName, QWidget* parent = nullptr);
    ~SettingsTextField() override;

    // Shows a stored text: whole and editable, or its beginning, read only, when it is too long.
    // Like setText it forgets the undo history, which belongs to the text shown before. Emits no
    // edit.
    void showStored(const QString& text);
    // Whether the field shows exactly this stored text as `showStored` would.
    bool shows(const QString& text) const;
    bool isTooLongToEdit() const { return m_tooLong.has_value(); }
    // An assistive tool's set: stored whole (see above); nothing while the field is read only.
    void setByAssistiveTool(const QString& text);
    // The user is typing in the field: it keeps its focus in its window and can be edited.
    bool isBeingEdited() const;
    // A caption under the field that says why a text is not edited here, or what it reads with its
    // direction controls shown; hidden otherwise. The field's creator lays it out.
    QLabel* hint() const { return m_hint; }

protected:
    // A line edit takes an input method's text even while it is read only: here that would write
    // the shown beginning, and what was typed, over a text too long to edit.
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Says what the text reads with its direction controls shown, when it holds any; hidden otherwise.
    void showControlsHint();
    void showHint(const QString& text);
    void followTextChange(const QString& text);
    // Shows `text` as the field's own change: no edit, no undo step.
    void setShownText(const QString& text);

    QPointer<QLabel> m_hint;
    // The stored text shown cut, while it is too long to edit.
    std::optional<QString> m_tooLong;
    // The text the field held after its last change it made or took.
    QString m_held;
    bool m_settingText = false;
    // textEdited went out for the change whose textChanged comes next.
    bool m_editSignalled = false;
};

} // namespace varnulo
