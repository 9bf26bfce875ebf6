#include "Settings/SettingsTextField.h"

#include "Settings/LineFieldAccessible.h"
#include "Settings/SettingsStyle.h"
#include "Settings/WheelGuard.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLocale>
#include <QValidator>

#include <algorithm>
#include <limits>
#include <utility>

namespace varnulo {

namespace {

// Refuses an edit that would make the text longer than the field edits. A line edit undoes a
// refused edit whole, where its maximum length would keep the part of a paste that fits.
class LengthBound final : public QValidator {
public:
    explicit LengthBound(QObject* parent)
        : QValidator(parent)
    {
    }

    State validate(QString& text, int&) const override
    {
        return text.size() > SettingsTextField::editableLength ? Invalid : Acceptable;
    }
};

// How much of a text with direction controls the hint shows, marked.
constexpr qsizetype controlsHintLength = 100;

QString grouped(qsizetype count)
{
    return QLocale().toString(static_cast<qint64>(count));
}

} // namespace

SettingsTextField::SettingsTextField(const QString& placeholder, const QString& accessibleName, QWidget* parent)
    : QLineEdit(parent)
    , m_hint(SettingsStyle::makeLabel(QString(), SettingsStyle::TextStyle::caption, SettingsStyle::Tint::orange, false, true))
{
    // The bound is the validator's: the field's own maximum would cut a longer stored text.
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new LengthBound(this));
    setPlaceholderText(placeholder);
    // Before the name: naming a widget makes its accessible interface.
    LineFieldAccessible::install();
    setAccessibleName(accessibleName);
    m_hint->setVisible(false);
    WheelGuard::guard(this);
    connect(this, &QLineEdit::inputRejected, this, [this] {
        showHint(QStringLiteral("Not changed: at most %1 characters can be edited here.").arg(grouped(editableLength)));
    });
    // Before any other receiver: a keystroke's textEdited comes just before its textChanged.
    connect(this, &QLineEdit::textEdited, this, [this] { m_editSignalled = true; });
    connect(this, &QLineEdit::textEdited, this, &SettingsTextField::showControlsHint);
    connect(this, &QLineEdit::textChanged, this, &SettingsTextField::followTextChange);
}

SettingsTextField::~SettingsTextField()
{
    // Laid out by the creator; one never laid out goes with the field.
    if (m_hint && !m_hint->parent()) {
        delete m_hint;
    }
}

void SettingsTextField::showStored(const QString& text)
{
    if (text.size() <= editableLength) {
        m_tooLong.reset();
        setReadOnly(false);
        setShownText(text);
        showControlsHint();
        return;
    }
    m_tooLong = text;
    setReadOnly(true);
    const bool splitsPair = text.at(shownLength - 1).isHighSurrogate();
    setShownText(text.left(shownLength - (splitsPair ? 1 : 0)) + QStringLiteral("…"));
    setCursorPosition(0);
    showHint(QStringLiteral("Too long to edit here: it has %1 characters, and this field edits at most %2. "
                            "It is kept unchanged.")
                 .arg(grouped(text.size()), grouped(editableLength)));
}

bool SettingsTextField::shows(const QString& stored) const
{
    if (m_tooLong) {
        return isReadOnly() && *m_tooLong == stored;
    }
    return !isReadOnly() && text() == stored;
}

void SettingsTextField::setByAssistiveTool(const QString& text)
{
    if (isReadOnly() || !isEnabled() || text == QLineEdit::text()) {
        return;
    }
    if (text.size() <= editableLength) {
        setText(text);
        return;
    }
    // Past the bound: the tool was told it was done, so it is stored, and shown as any text too
    // long to edit here.
    emit textEdited(text);
    m_editSignalled = false;
    showStored(text);
}

bool SettingsTextField::isBeingEdited() const
{
    return !isReadOnly() && SettingsStyle::isBeingTypedIn(this);
}

void SettingsTextField::inputMethodEvent(QInputMethodEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void SettingsTextField::setShownText(const QString& text)
{
    m_settingText = true;
    setText(text);
    m_settingText = false;
    m_held = QLineEdit::text();
}

void SettingsTextField::followTextChange(const QString& text)
{
    if (m_settingText) {
        return;
    }
    if (std::exchange(m_editSignalled, false)) {
        m_held = text;
        return;
    }
    // Set from outside, past the validator, the read-only state and the undo history. Put back
    // what the field held, and make the change again as the keys make theirs.
    const QString held = m_held;
    const int cursor = cursorPosition();
    setShownText(held);
    if (isReadOnly() || !isEnabled()) {
        setCursorPosition(std::min(cursor, static_cast<int>(held.size())));
        showHint(m_tooLong ? QStringLiteral("Not changed: this text is too long to edit here, and it is kept unchanged.")
                           : QStringLiteral("Not changed: this field cannot be edited now."));
        return;
    }
    // Only the part that differs is replaced: one step to undo, the cursor after it.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(held.size(), text.size());
    while (prefix < shorter && held.at(prefix) == text.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && held.at(held.size() - 1 - suffix) == text.at(text.size() - 1 - suffix)) {
        ++suffix;
    }
    // Never between the halves of a surrogate pair.
    if (prefix > 0 && held.at(prefix - 1).isHighSurrogate()) {
        --prefix;
    }
    if (suffix > 0 && held.at(held.size() - suffix).isLowSurrogate()) {
        --suffix;
    }
    setSelection(static_cast<int>(prefix), static_cast<int>(held.size() - suffix - prefix));
    // The validator refuses an edit past the bound whole, with its hint, as it does for a paste.
    insert(text.mid(prefix, text.size() - suffix - prefix));
}

void SettingsTextField::showControlsHint()
{
    // The field shows the text itself, which its direction controls may make read reversed, or as
    // another name, and whose line breaks it draws as spaces; showing them here in the field would
    // change what it holds.
    const QString caption = SettingsStyle::hiddenCharactersCaption(text(), controlsHintLength);
    if (caption.isEmpty()) {
        m_hint->setVisible(false);
        return;
    }
    showHint(caption);
}

void SettingsTextField::showHint(const QString& text)
{
    SettingsStyle::setShownText(m_hint, text);
    m_hint->setVisible(true);
}

} // namespace varnulo
