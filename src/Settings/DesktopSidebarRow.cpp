/*
 * Builds sidebar row titles, ranks availabilities, orders titles and hashes rows. compareTitles
 * walks both titles run by run, taking alternating runs of digits and non-digits with runAt. Digit
 * runs are compared by numeric value through compareNumbers, and other runs case-insensitively, so
 * "Desktop 2" sorts before "Desktop 10".
 */
#include "Settings/DesktopSidebarRow.h"

#include <QHashFunctions>

namespace varnulo {

QString DesktopSidebarRow::titleFor(const DesktopConfiguration& desktop)
{
    // The number comes from the global order first, then the display order, then the fallback
    // key's display order.
    std::optional<qint64> number = desktop.lastSeenGlobalOrder;
    if (!number) {
        number = desktop.lastSeenDisplayOrder;
    }
    if (!number && desktop.fallbackOrderKey) {
        number = desktop.fallbackOrderKey->displayOrder;
    }
    const QString title = number ? QStringLiteral("Desktop %1").arg(*number) : QStringLiteral("Desktop");
    const QString name = desktop.name.trimmed();
    // E.g. number 3 with name "Work" gives "Desktop 3 - Work"; a blank name, "Desktop" or "Desktop
    // 3" gives just "Desktop 3".
    if (name.isEmpty() || name == QLatin1String("Desktop") || name == title) {
        return title;
    }
    return title + QStringLiteral(" - ") + name;
}

int DesktopSidebarRow::availabilityRank(DesktopAvailability availability)
{
    switch (availability) {
    case DesktopAvailability::live:
        return 0;
    case DesktopAvailability::placeholder:
        return 1;
    case DesktopAvailability::unavailable:
        return 2;
    }
    // Only reached for a value outside the listed cases, which ranks with unavailable.
    return 2;
}

namespace {

// The run of digits or of other characters starting at `position`.
QStringView runAt(QStringView text, qsizetype position)
{
    // The caller keeps position below the size, so the first character always starts the run.
    const bool digits = text.at(position).isDigit();
    qsizetype end = position;
    while (end < text.size() && text.at(end).isDigit() == digits) {
        ++end;
    }
    return text.mid(position, end - position);
}

int compareNumbers(QStringView left, QStringView right)
{
    // Leading zeros go but one digit stays, so "007" and "7" compare equal and "0" stays "0".
    while (left.size() > 1 && left.front() == QLatin1Char('0')) {
        left = left.mid(1);
    }
    while (right.size() > 1 && right.front() == QLatin1Char('0')) {
        right = right.mid(1);
    }
    // With leading zeros gone, the longer run is the larger number: "12" beats "9" without
    // parsing, so long digit runs cannot overflow.
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    // Same length: digit by digit, using each digit's value so that other scripts' digits work too.
    for (qsizetype index = 0; index < left.size(); ++index) {
        const int difference = left.at(index).digitValue() - right.at(index).digitValue();
        if (difference != 0) {
            return difference < 0 ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

int DesktopSidebarRow::compareTitles(QStringView left, QStringView right)
{
    qsizetype leftPosition = 0;
    qsizetype rightPosition = 0;
    while (leftPosition < left.size() && rightPosition < right.size()) {
        const QStringView leftRun = runAt(left, leftPosition);
        const QStringView rightRun = runAt(right, rightPosition);
        const bool leftDigits = leftRun.front().isDigit();
        const bool rightDigits = rightRun.front().isDigit();
        int order = 0;
        if (leftDigits && rightDigits) {
            order = compareNumbers(leftRun, rightRun);
        } else {
            order = leftRun.compare(rightRun, Qt::CaseInsensitive);
        }
        if (order != 0) {
            return order < 0 ? -1 : 1;
        }
        leftPosition += leftRun.size();
        rightPosition += rightRun.size();
    }
    // One title ran out first; that title is a prefix and sorts earlier, e.g. "Desktop" before
    // "Desktop 2".
    if (leftPosition < left.size() || rightPosition < right.size()) {
        return leftPosition < left.size() ? 1 : -1;
    }
    // Titles that tie above, such as "01" and "1" or "desktop" and "Desktop", are still told apart
    // by a case-sensitive comparison.
    const int exact = left.compare(right, Qt::CaseSensitive);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

size_t qHash(const DesktopSidebarRow& row, size_t seed) noexcept
{
    // Combines the id, title, subtitle, availability and isCurrent fields, with availability
    // hashed as its int value.
    return qHashMulti(seed, row.id, row.title, row.subtitle, static_cast<int>(row.availability), row.isCurrent);
}

} // namespace varnulo
