/*
 * Paints each desktop row of the sidebar list from its model roles: the shown title under
 * Qt::DisplayRole, and the subtitle, availability and current flag under the custom roles. paint
 * takes its colours from the list's parent palette, draws a rounded card, then a 34-point tile
 * whose symbol comes from symbolName, then an optional sparkle for the current desktop, then two
 * elided lines of text centred in the card. displayTitle and displaySubtitle are static helpers
 * that turn a title and a subtitle into shown text; paint draws whatever the roles already hold.
 * sizeHint gives every row the same height.
 */
#include "Settings/DesktopSidebarRowView.h"

#include "Settings/SettingsStyle.h"
#include "Settings/SettingsSymbolCatalog.h"
#include "Support/IsolatedText.h"
#include "Support/PlainText.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace varnulo {

using SettingsStyle::Tint;

// The current flag is checked first, so a current desktop shows the current symbol whatever its
// availability.
QString DesktopSidebarRowView::symbolName(DesktopAvailability availability, bool isCurrent)
{
    if (isCurrent) {
        return QStringLiteral("rectangle.inset.filled.and.person.filled");
    }
    switch (availability) {
    case DesktopAvailability::live:
        return QStringLiteral("square.grid.2x2");
    case DesktopAvailability::unavailable:
        return QStringLiteral("exclamationmark.triangle");
    case DesktopAvailability::placeholder:
        return QStringLiteral("questionmark.square");
    }
    // Reached only for a value outside the three enumerators, such as one cast from an unknown
    // int.
    return QStringLiteral("questionmark.square");
}

QString DesktopSidebarRowView::displayTitle(const QString& title)
{
    // Shortened before the replacement: "Space" is two characters shorter than "Desktop", so
    // replacing can only shrink the text and never pushes it back over the limit.
    QString shown = shortenedText(title, titleCharacterLimit);
    shown.replace(QStringLiteral("Desktop"), QStringLiteral("Space"), Qt::CaseSensitive);
    // The name after the number stands on its own: a right-to-left one cannot move the number,
    // and one with direction controls can neither read reversed nor pass for another name.
    const QString separator = QStringLiteral(" - ");
    // Only the first " - " counts, so a name that itself contains " - " stays whole after it. For
    // example, "Desktop 2 - Mail" becomes "Space 2 - " followed by the isolated "Mail".
    const qsizetype name = shown.indexOf(separator);
    // A title without a name, such as "Desktop 3" shown as "Space 3", has nothing to isolate.
    if (name < 0) {
        return shown;
    }
    // left() keeps the number and the separator (name + 3 characters); mid() is the name alone.
    return shown.left(name + separator.size()) + IsolatedText::of(shown.mid(name + separator.size()));
}

QString DesktopSidebarRowView::displaySubtitle(const QString& subtitle)
{
    return subtitle.isEmpty() ? QStringLiteral("Ready for automations") : subtitle;
}

QSize DesktopSidebarRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    // 34-point tile, 10 points of padding, 5 points of row inset above and below.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 240, 34 + 20 + 10);
}

void DesktopSidebarRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The list's own palette carries its transparent style sheet; the sidebar's is the real one.
    const QPalette colours = option.widget && option.widget->parentWidget() ? option.widget->parentWidget()->palette()
                                                                            : option.palette;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The availability is stored in the role as an int and cast back here.
    const auto availability = static_cast<DesktopAvailability>(index.data(availabilityRole).toInt());
    const bool isCurrent = index.data(isCurrentRole).toBool();
    const QColor accent = SettingsStyle::color(colours, Tint::accent);
    const QColor orange = SettingsStyle::color(colours, Tint::orange);
    const QColor secondary = SettingsStyle::color(colours, Tint::secondary);

    // Every pen, font and hint change below is undone by restore(), so the next row starts from
    // the view's painter state.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card is inset 12.5 points on each side and 5.5 above and below. The half points put the
    // 1-pixel border on pixel centres, so it is drawn sharp.
    const QRectF card = QRectF(option.rect).adjusted(12.5, 5.5, -12.5, -5.5);
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 14, 14);
    // Selected: the accent at 13%. Otherwise: the base colour at 58%.
    painter->fillPath(cardPath, selected ? SettingsStyle::withOpacity(accent, 0.13)
                                         : SettingsStyle::withOpacity(colours.color(QPalette::Base), 0.58));
    painter->setPen(QPen(selected ? SettingsStyle::withOpacity(accent, 0.45) : SettingsStyle::outline(colours, 0.06), 1));
    painter->drawPath(cardPath);
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(SettingsStyle::withOpacity(accent, 0.9), 2));
        // Inset by 1 with radius 13, so the 2-pixel focus ring follows the inside of the card's
        // 14-radius border.
        painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), 13, 13);
    }

    QColor tileFill;
    QColor symbolColour;
    // Only a live desktop uses the current flag here: solid accent with a white symbol when
    // current, faint accent otherwise. Placeholder falls to the secondary colour in the else
    // branch.
    if (availability == DesktopAvailability::live) {
        tileFill = isCurrent ? accent : SettingsStyle::withOpacity(accent, 0.14);
        symbolColour = isCurrent ? QColor(Qt::white) : accent;
    } else if (availability == DesktopAvailability::unavailable) {
        tileFill = SettingsStyle::withOpacity(orange, 0.14);
        symbolColour = orange;
    } else {
        tileFill = SettingsStyle::withOpacity(secondary, 0.12);
        symbolColour = secondary;
    }
    // 10 points in from the card's left edge; the top is the card's centre minus 17 (half of 34),
    // so the tile is centred vertically.
    const QRectF tile(card.left() + 10, card.center().y() - 17, 34, 34);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 9, 9);
    painter->fillPath(tilePath, tileFill);
    // The pixmap is made at the device's pixel ratio so it is sharp on high-density screens.
    // Without a device, 1.0 is used.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = SettingsSymbolCatalog::pixmap(symbolName(availability, isCurrent), 14, symbolColour, ratio);
    // The symbol is 14 points, so subtracting 7 on each axis centres it in the tile.
    painter->drawPixmap(QPointF(tile.center().x() - 7, tile.center().y() - 7), symbol);

    // The right edge of the text. The current mark takes 11 points plus an 8-point gap, so the
    // text narrows by 19.
    qreal right = card.right() - 10;
    if (isCurrent) {
        const QPixmap mark = SettingsSymbolCatalog::pixmap(QStringLiteral("sparkle"), 11, accent, ratio);
        painter->drawPixmap(QPointF(right - 11, card.center().y() - 5.5), mark);
        right -= 11 + 8;
    }
    const qreal textLeft = tile.right() + 12;
    // Clamped at 0 so a very narrow row never passes a negative width to elidedText or drawText.
    const qreal textWidth = qMax<qreal>(0, right - textLeft);
    const QFont titleFont = SettingsStyle::font(SettingsStyle::TextStyle::callout, true);
    const QFont subtitleFont = SettingsStyle::font(SettingsStyle::TextStyle::caption);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    // The two lines plus a 5-point gap form one block, and `top` centres that block on the card.
    const qreal blockHeight = titleMetrics.height() + 5 + subtitleMetrics.height();
    const qreal top = card.center().y() - blockHeight / 2;
    painter->setFont(titleFont);
    painter->setPen(colours.color(QPalette::WindowText));
    painter->drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(secondary);
    painter->drawText(QRectF(textLeft, top + titleMetrics.height() + 5, textWidth, subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(index.data(subtitleRole).toString(), Qt::ElideRight, textWidth));
    painter->restore();
}

} // namespace varnulo
