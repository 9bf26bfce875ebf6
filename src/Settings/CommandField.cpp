#include "Settings/CommandField.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

namespace varnulo {

CommandField::CommandField(QWidget* parent)
    : QPlainTextEdit(parent)
{
    connect(document(), &QTextDocument::contentsChanged, this, &CommandField::adoptEdit);
}

void CommandField::setCommand(const QString& command)
{
    const int position = textCursor().position();
    m_text = CommandDisplayText(command);
    m_applying = true;
    setPlainText(m_text.shown());
    m_applying = false;
    // A character the document would not hand back unchanged: the field cannot edit this command
    // without altering it, so it only shows it.
    setReadOnly(document()->toRawText() != m_text.shown());
    followUndoPolicy();
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min<int>(position, static_cast<int>(m_text.shown().size())));
    setTextCursor(cursor);
}

void CommandField::adoptEdit()
{
    if (m_applying) {
        return;
    }
    const QString shown = document()->toRawText();
    if (shown == m_text.shown()) {
        return;
    }
    const QString before = m_text.command();
    const auto [start, end] = m_text.adoptShown(shown);
    cutLongBlocks(start, end);
    followUndoPolicy();
    if (m_text.command() != before) {
        emit commandEdited(m_text.command());
    }
}

void CommandField::cutLongBlocks(int shownStart, int shownEnd)
{
    // A pasted long line is cut like a stored one.
    const QList<int> cuts = m_text.softBreaksNeeded(shownStart, shownEnd);
    if (cuts.isEmpty()) {
        return;
    }
    // No undo step may hold a cut: undone, it would come back as a line end.
    document()->setUndoRedoEnabled(false);
    m_applying = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (qsizetype index = cuts.size() - 1; index >= 0; --index) {
        cursor.setPosition(cuts.at(index));
        cursor.insertBlock();
    }
    cursor.endEditBlock();
    m_applying = false;
    m_text.insertSoftBreaks(cuts);
}

void CommandField::followUndoPolicy()
{
    const bool undoable = !m_text.hasSoftBreaks();
    if (document()->isUndoRedoEnabled() != undoable) {
        document()->setUndoRedoEnabled(undoable);
    }
}

QMimeData* CommandField::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(m_text.commandText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void CommandField::keyPressEvent(QKeyEvent* event)
{
    // Backspace after a cut and Delete before one take the command's neighbouring character, as
    // they would at a wrapped line's edge, instead of the cut that nobody can see in the command.
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() && event->modifiers() == Qt::NoModifier) {
        const int position = cursor.position();
        if (event->key() == Qt::Key_Backspace && position > 0 && m_text.isSoftBreakAt(position - 1)) {
            cursor.setPosition(position - 1);
            setTextCursor(cursor);
        } else if (event->key() == Qt::Key_Delete && m_text.isSoftBreakAt(position)) {
            cursor.setPosition(position + 1);
            setTextCursor(cursor);
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CommandField::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!m_text.hasSoftBreaks()) {
        return;
    }
    // A block cut that is not a line end of the command ends in a faint "↩", so the two look different.
    QPainter painter(viewport());
    QColor ink = palette().color(QPalette::PlaceholderText);
    painter.setPen(ink);
    const QFontMetrics metrics(font());
    const QPointF origin = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(origin);
        if (box.top() > event->rect().bottom()) {
            break;
        }
        const int end = block.position() + block.length() - 1;
        if (!block.next().isValid() || !m_text.isSoftBreakAt(end) || !block.layout() || block.layout()->lineCount() == 0) {
            continue;
        }
        const QTextLine line = block.layout()->lineAt(block.layout()->lineCount() - 1);
        const QPointF at(box.left() + line.naturalTextWidth() + 2, box.top() + line.y() + line.ascent());
        painter.drawText(at, QStringLiteral("\u21A9"));
    }
}

} // namespace varnulo
