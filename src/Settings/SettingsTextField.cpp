#include "Settings/SettingsTextField.h"

#include "Settings/IsolatedText.h"
#include "Settings/SettingsStyle.h"
#include "Support/PlainText.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLocale>
#include <QValidator>

#include <algorithm>
#include <limits>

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
    setAccessibleName(accessibleName);
    m_hint->setVisible(false);
    connect(this, &QLineEdit::inputRejected, this, [this] {
        showHint(QStringLiteral("Not changed: at most %1 characters can be edited here.").arg(grouped(editableLength)));
    });
    connect(this, &QLineEdit::textEdited, this, &SettingsTextField::showControlsHint);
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
        setText(text);
        showControlsHint();
        return;
    }
    m_tooLong = text;
    setReadOnly(true);
    const bool splitsPair = text.at(shownLength - 1).isHighSurrogate();
    setText(text.left(shownLength - (splitsPair ? 1 : 0)) + QStringLiteral("…"));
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

void SettingsTextField::showControlsHint()
{
    // The field shows the text itself, which its direction controls may make read reversed, or as
    // another name; showing them here in the field would change what it holds.
    const QString shown = text();
    if (!std::any_of(shown.cbegin(), shown.cend(), IsolatedText::isDirectionControl)) {
        m_hint->setVisible(false);
        return;
    }
    showHint(QStringLiteral("Holds direction controls that change how it reads; with them shown: ")
             + IsolatedText::of(shortenedText(shown, controlsHintLength)));
}

void SettingsTextField::showHint(const QString& text)
{
    if (m_hint->text() != text) {
        m_hint->setText(text);
    }
    m_hint->setVisible(true);
}

} // namespace varnulo
