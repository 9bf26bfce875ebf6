/*
 * Shared styling helpers for the settings window: palette-derived tint colours, fixed pixel font
 * sizes, and labels, buttons and message boxes that are all set up in one way. Helpers that apply
 * a tint or a symbol record it as dynamic properties on the widget: the tint, the symbol name and
 * size, and for labels also the drawn colour and pixel ratio. refreshTints later walks a root's
 * descendants, reads those properties back and applies them again, so colours follow a palette or
 * style change. The setters compare against the recorded properties first, so a repeated call
 * skips drawing again and propagating the palette again.
 */
#include "Settings/SettingsStyle.h"

#include "Settings/SettingsSymbolCatalog.h"
#include "Support/IsolatedText.h"
#include "Support/PlainText.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QMessageBox>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace varnulo::SettingsStyle {

namespace {
// Dynamic property names: a widget carrying tintProperty is one that refreshTints revisits, and a
// non-empty symbolProperty makes it draw a symbol again instead of tinting text.
const char* const tintProperty = "varnuloTint";
const char* const symbolProperty = "varnuloSymbol";
const char* const symbolSizeProperty = "varnuloSymbolSize";
// What a symbol label's pixmap was drawn with, so an unchanged symbol is not drawn again.
const char* const symbolColorProperty = "varnuloSymbolColor";
// The device pixel ratio the pixmap was drawn for, so a label that moves to a screen with another
// ratio is drawn again.
const char* const symbolRatioProperty = "varnuloSymbolRatio";
} // namespace

bool isDark(const QPalette& palette)
{
    // Text is read because a page's window brush may be a gradient.
    return palette.color(QPalette::WindowText).lightness() > 128;
}

QColor color(const QPalette& palette, Tint tint)
{
    // Fixed colours come in a dark and a light variant, chosen by text lightness, while accent,
    // primary and secondary follow the palette itself.
    const bool dark = isDark(palette);
    switch (tint) {
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::secondary:
        // Scales the text colour's own alpha, so an opaque text colour in a dark palette comes out
        // at 0.62 alpha.
        return withOpacity(palette.color(QPalette::WindowText), dark ? 0.62 : 0.58);
    case Tint::primary:
        return palette.color(QPalette::WindowText);
    case Tint::orange:
        return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
    case Tint::green:
        return dark ? QColor(48, 209, 88) : QColor(36, 160, 64);
    case Tint::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case Tint::purple:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case Tint::yellow:
        return dark ? QColor(255, 214, 10) : QColor(214, 160, 0);
    case Tint::teal:
        return dark ? QColor(64, 200, 224) : QColor(40, 160, 180);
    }
    // Reached by a value that matches no case, such as an integer cast back to Tint; it falls back
    // to the text colour.
    return palette.color(QPalette::WindowText);
}

QColor withOpacity(QColor base, double opacity)
{
    // Multiplies the alpha instead of setting it, so a colour that is already translucent grows
    // fainter: alpha 0.5 with opacity 0.82 gives 0.41.
    base.setAlphaF(static_cast<float>(base.alphaF() * opacity));
    return base;
}

QFont font(TextStyle style, bool semibold, bool monospaced)
{
    // Each style maps to one pixel size, not a point size. Only headline forces the demibold
    // weight; for every other style the semibold argument decides.
    QFont result = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    int pixels = 13;
    bool bold = semibold;
    switch (style) {
    case TextStyle::title:
        pixels = 28;
        break;
    case TextStyle::title2:
        pixels = 22;
        break;
    case TextStyle::title3:
        pixels = 17;
        break;
    case TextStyle::headline:
        pixels = 14;
        bold = true;
        break;
    case TextStyle::body:
        pixels = 13;
        break;
    case TextStyle::callout:
        pixels = 13;
        break;
    case TextStyle::subheadline:
        pixels = 12;
        break;
    case TextStyle::caption:
        pixels = 11;
        break;
    case TextStyle::caption2:
        pixels = 10;
        break;
    }
    result.setPixelSize(pixels);
    result.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return result;
}

QColor outline(const QPalette& palette, double opacity)
{
    // Outlines are pure black or white at the given opacity, white over a dark palette so they
    // stand out against it.
    return isDark(palette) ? withOpacity(Qt::white, opacity) : withOpacity(Qt::black, opacity);
}

QColor material(const QPalette& palette)
{
    // In a dark palette the base is lightened by 35% before the fixed 0.82 opacity is applied, so
    // the material stands apart from a dark background.
    QColor base = palette.color(QPalette::Base);
    if (isDark(palette)) {
        base = base.lighter(135);
    }
    return withOpacity(base, 0.82);
}

void setLabelTint(QLabel* label, Tint tint)
{
    // The colour is taken from the parent's palette because the label's own palette already holds
    // the tint set before; a secondary tint derived from that would fade further on each refresh.
    const QColor tinted =
        color(label->parentWidget() ? label->parentWidget()->palette() : label->palette(), tint);
    // Setting an equal palette still propagates a palette change through the label.
    const QVariant current = label->property(tintProperty);
    // Returns early only when the recorded tint matches and the palette already holds the colour
    // computed now.
    if (current.isValid() && current.toInt() == static_cast<int>(tint)
        && label->palette().color(QPalette::WindowText) == tinted) {
        return;
    }
    label->setProperty(tintProperty, static_cast<int>(tint));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tinted);
    label->setPalette(palette);
}

QLabel* makeLabel(const QString& text, TextStyle style, Tint tint, bool semibold, bool wraps, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font(style, semibold));
    label->setWordWrap(wraps);
    label->setTextFormat(Qt::PlainText);
    // Primary labels get no tint property, so refreshTints leaves them to the palette they
    // inherit.
    if (tint != Tint::primary) {
        setLabelTint(label, tint);
    }
    return label;
}

QString hiddenCharactersCaption(const QString& text, qsizetype shownLength)
{
    // A one-line field draws a line break or another control character (but a tab) as a space.
    const auto drawnAsSpace = [](QChar character) {
        return (character.unicode() < 0x20 && character != u'\t') || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator;
    };
    const bool spaces = std::any_of(text.cbegin(), text.cend(), drawnAsSpace);
    // With no character drawn as a space and no direction control, nothing is hidden, and the
    // empty string tells the caller to show no caption.
    if (!spaces && !std::any_of(text.cbegin(), text.cend(), IsolatedText::isDirectionControl)) {
        return QString();
    }
    // The caption shows the text as shortenedText cuts it to shownLength, with line breaks made
    // visible before the remaining controls are swapped.
    QString shown = IsolatedText::withVisibleLineBreaks(shortenedText(text, shownLength));
    for (QChar& character : shown) {
        if (character.unicode() < 0x20 && character != u'\t') {
            character = QChar(char16_t(0x2400 + character.unicode())); // its control picture, such as "␛"
        }
    }
    // A text with both kinds gets the line-break wording, because spaces is checked first.
    return (spaces ? QStringLiteral("Holds line breaks or control characters, shown here as spaces; with them shown: ")
                   : QStringLiteral("Holds direction controls that change how it reads; with them shown: "))
        + IsolatedText::of(shown);
}

bool isBeingTypedIn(const QWidget* field)
{
    // True when focus is on the field itself or on any widget inside it.
    const QWidget* focused = field->window()->focusWidget();
    return focused && (focused == field || field->isAncestorOf(focused));
}

void withdrawAlert(QPointer<QMessageBox>& alert, const QObject* owner, int result)
{
    // Clears the caller's pointer, then drops every connection from the box to owner. That way
    // done() below emits finished without running the owner's handlers, and a withdrawal is never
    // taken for the user's choice.
    const QPointer<QMessageBox> withdrawn = std::exchange(alert, nullptr);
    if (!withdrawn) {
        return;
    }
    withdrawn->disconnect(owner);
    withdrawn->done(result);
    // deleteLater leaves the deletion to the event loop, so the box stays valid for the rest of
    // the current call chain.
    withdrawn->deleteLater();
}

void setPlainInformativeText(QMessageBox* alert, const QString& text)
{
    alert->setTextFormat(Qt::PlainText);
    // The box's text format reaches its main text only. An existing label is changed in place:
    // setting the text anew lays the whole box out again, dropping widgets added to it.
    auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    // Without a label yet, setInformativeText creates one; later calls only change that label's
    // text.
    if (!label) {
        alert->setInformativeText(text);
        label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    }
    if (label) {
        // Set on the label itself, so text that holds markup is shown as written.
        label->setTextFormat(Qt::PlainText);
        if (label->text() != text) {
            label->setText(text);
        }
    }
}

void setButtonSymbol(QAbstractButton* button, const QString& symbolName, Tint tint, int size)
{
    button->setIcon(SettingsSymbolCatalog::icon(symbolName, color(button->palette(), tint), size));
    button->setIconSize(QSize(size, size));
    // Recorded so refreshTints can draw the icon again in the colour of the new palette.
    button->setProperty(symbolProperty, symbolName);
    button->setProperty(tintProperty, static_cast<int>(tint));
    button->setProperty(symbolSizeProperty, size);
}

void setAccessibleNameIfChanged(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

QString heardText(const QString& shown)
{
    // The user's own controls are marks by now: what is left are the isolates put around them.
    QString heard = shown;
    heard.removeIf(IsolatedText::isDirectionControl);
    return heard;
}

QString heardName(const QString& name)
{
    return IsolatedText::withVisibleControls(IsolatedText::withVisibleLineBreaks(name));
}

void setShownText(QLabel* label, const QString& shown)
{
    if (label->text() != shown) {
        label->setText(shown);
    }
    // The accessible name is the shown text without the isolates, and it is updated only when it
    // differs.
    setAccessibleNameIfChanged(label, heardText(shown));
}

QToolButton* makeIconButton(const QString& symbolName, const QString& name, Tint tint, int size)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolTip(name);
    button->setAccessibleName(name);
    // StrongFocus lets an auto-raised tool button take focus by Tab as well as by click.
    button->setFocusPolicy(Qt::StrongFocus);
    setButtonSymbol(button, symbolName, tint, size);
    return button;
}

void setSymbol(QLabel* label, const QString& symbolName, int size, Tint tint)
{
    const QColor tinted = color(label->palette(), tint);
    // Uses the label's own ratio, so the pixmap is drawn for the screen the label is on.
    const qreal ratio = label->devicePixelRatioF();
    // Drawing a symbol is costly; an unchanged one keeps its pixmap.
    if (label->property(symbolProperty).toString() == symbolName && label->property(symbolSizeProperty).toInt() == size
        && label->property(tintProperty).toInt() == static_cast<int>(tint)
        && label->property(symbolColorProperty).value<QColor>() == tinted
        && label->property(symbolRatioProperty).toReal() == ratio && label->property(tintProperty).isValid()) {
        // The last isValid check matters because a missing tint property reads as 0, which would
        // otherwise match whichever Tint value is 0 on a label that was never set up.
        return;
    }
    label->setProperty(symbolProperty, symbolName);
    label->setProperty(tintProperty, static_cast<int>(tint));
    label->setProperty(symbolSizeProperty, size);
    label->setProperty(symbolColorProperty, tinted);
    label->setProperty(symbolRatioProperty, ratio);
    label->setPixmap(SettingsSymbolCatalog::pixmap(symbolName, size, tinted, ratio));
}

QLabel* makeSymbolLabel(const QString& symbolName, int size, Tint tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Fixed to the symbol's size, so the layout does not shift when the pixmap is replaced.
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    setSymbol(label, symbolName, size, tint);
    return label;
}

} // namespace varnulo::SettingsStyle

namespace varnulo::SettingsStyle {

void refreshTints(QWidget* root)
{
    // findChildren searches recursively, so every descendant is visited, but root itself is not.
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QVariant tint = widget->property(tintProperty);
        if (!tint.isValid()) {
            continue;
        }
        const QString symbol = widget->property(symbolProperty).toString();
        const int size = widget->property(symbolSizeProperty).toInt();
        // A button without a recorded symbol is left alone; a label without one is a text label
        // and gets its text tint applied again.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!symbol.isEmpty()) {
                setButtonSymbol(button, symbol, static_cast<Tint>(tint.toInt()), size);
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!symbol.isEmpty()) {
                // setSymbol compares the recorded colour and ratio, so a label whose tint colour
                // did not change is not drawn again.
                setSymbol(label, symbol, size, static_cast<Tint>(tint.toInt()));
            } else {
                setLabelTint(label, static_cast<Tint>(tint.toInt()));
            }
        }
    }
}

} // namespace varnulo::SettingsStyle
