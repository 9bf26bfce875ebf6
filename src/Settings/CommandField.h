#pragma once

#include "Settings/CommandDisplayText.h"

#include <QPlainTextEdit>

namespace varnulo {

// The multi-line command editor of a custom action. It holds the command itself, not what its
// document reads back: line ends ("\r\n", "\r") stay as stored unless the user edits them, and a
// long line is shown in blocks of bounded length (see CommandDisplayText), so the editor lays out
// only what is in view. A block cut that is not in the command is marked at its end. While the
// field holds such cuts it has no undo: an undone edit would bring a cut back as a line end.
class CommandField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CommandField(QWidget* parent = nullptr);

    const QString& command() const { return m_text.command(); }
    // Shows the command; the cursor stays where it was as far as the new text reaches. Emits nothing.
    void setCommand(const QString& command);
    const CommandDisplayText& displayText() const { return m_text; }

signals:
    // The user changed the command; carries the whole new command.
    void commandEdited(const QString& command);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void adoptEdit();
    void cutLongBlocks(int shownStart, int shownEnd);
    void followUndoPolicy();

    CommandDisplayText m_text;
    bool m_applying = false;
};

} // namespace varnulo
