#pragma once

#include <QString>

namespace varnulo {

// A user's or a file's text shown among the window's own words. Its direction controls (U+202E
// and the rest) are shown as visible marks, so a name cannot read reversed or pass for another
// one; and it stands in a bidirectional isolate, so a right-to-left name neither moves the words
// around it nor is moved by them.
class IsolatedText final {
public:
    // The text isolated, its direction controls shown; text that holds neither a right-to-left
    // character nor a control reads the same either way and comes back unchanged.
    static QString of(const QString& text);
    static bool needsIsolation(const QString& text);
    // Every direction control shown as a mark such as "⟨RLO⟩"; nothing else changes.
    static QString withVisibleControls(QString text);
    static bool isDirectionControl(QChar character);
    // Every line break (as a text label or a message box breaks lines: "\r\n", "\n", "\r", U+2028
    // and the rest) shown as "⏎", so that a text on one line cannot pass for two.
    static QString withVisibleLineBreaks(QString text);
};

} // namespace varnulo
