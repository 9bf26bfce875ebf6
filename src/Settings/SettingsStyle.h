#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QString>

class QWidget;
class QAbstractButton;
class QMessageBox;
class QToolButton;

namespace varnulo::SettingsStyle {

// Text styles of the settings window, from the largest title to the smallest caption, each a fixed
// size in logical pixels so the window's hierarchy of headings reads the same under every theme.
enum class TextStyle { title, title2, title3, headline, body, callout, subheadline, caption, caption2 };

enum class Tint { accent, secondary, primary, orange, green, blue, purple, yellow, teal };

bool isDark(const QPalette& palette);
QColor color(const QPalette& palette, Tint tint);
// `base` at `opacity` (0...1).
QColor withOpacity(QColor base, double opacity);
QFont font(TextStyle style, bool semibold = false, bool monospaced = false);
// The thin card outline: white at `opacity` on dark palettes, black on light ones so it shows.
QColor outline(const QPalette& palette, double opacity);
// The translucent "regular material" of cards.
QColor material(const QPalette& palette);

// A label in a text style and colour; `wraps` lets it take as many lines as it needs.
QLabel* makeLabel(const QString& text, TextStyle style, Tint tint = Tint::primary, bool semibold = false,
                  bool wraps = false, QWidget* parent = nullptr);
void setLabelTint(QLabel* label, Tint tint);
// Gives a button (or tool button) its symbol in `tint`, and an accessible name when it has no text.
void setButtonSymbol(QAbstractButton* button, const QString& symbolName, Tint tint = Tint::primary, int size = 16);
// A borderless button that shows one symbol; its tooltip and accessible name are `name`.
QToolButton* makeIconButton(const QString& symbolName, const QString& name, Tint tint = Tint::secondary, int size = 15);
// Names the widget for assistive tools only when the name differs: every assignment announces a
// name change on the accessibility bus.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);
// What assistive tools hear for a text shown among the window's words (IsolatedText): the same marks
// the eye sees, without the isolate around it, which a reader would not take as anything but a
// control of its own.
QString heardText(const QString& shown);
// A user's name as assistive tools hear it: its direction controls and line breaks as the marks the
// window shows for them.
QString heardName(const QString& name);
// Shows a text among the window's words in a label, and names the label as it is heard (heardText).
void setShownText(QLabel* label, const QString& shown);
// A label that shows one symbol.
QLabel* makeSymbolLabel(const QString& symbolName, int size, Tint tint, QWidget* parent = nullptr);
void setSymbol(QLabel* label, const QString& symbolName, int size, Tint tint);
// The field holds the keyboard focus of its window, also while an alert of that window is up:
// the user is typing there, so what the model holds must not be written over it.
bool isBeingTypedIn(const QWidget* field);
// The caption under a one-line field whose text it cannot show as it is: one holding direction
// controls (U+202E and the rest), which may make it read reversed or as another text, or line
// breaks and other control characters, which the field draws as spaces. Its first `shownLength`
// characters with those shown as marks ("⟨RLO⟩", "⏎", "␛"), since the field itself must show the
// text as it is stored. Empty when the text holds none.
QString hiddenCharactersCaption(const QString& text, qsizetype shownLength);
// Sets an alert's informative text shown as plain text: it often holds a file's or a user's
// words, and the message box would read "<b>" or "<!--" in them as markup.
void setPlainInformativeText(QMessageBox* alert, const QString& text);
// Takes down the alert `alert` holds, if any, without running what `owner` connected to its
// answer: it is no longer asked. `alert` is left empty.
void withdrawAlert(QPointer<QMessageBox>& alert, const QObject* owner, int result);

} // namespace varnulo::SettingsStyle

namespace varnulo::SettingsStyle {
// Draws every symbol and tinted label under `root` again in the current palette.
void refreshTints(QWidget* root);
} // namespace varnulo::SettingsStyle
