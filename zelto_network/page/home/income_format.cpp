/*
 * Turns income values into the texts and rows of the cards. The cut and its ".." mark both work
 * from the same full text: 12.3456 shows as "12.345" with the unit key ".. USDC".
 */
#include "page/home/income_format.h"

#include "l10n/translation.h"

#include <array>
#include <charconv>

namespace IncomeFormat {

QString valueText(double value) {
    // Fixed notation uses no exponent, and the largest doubles take 309 digits, hence the large
    // buffer.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    QString text = error == std::errc() ? QString::fromLatin1(buffer.data(), end - buffer.data())
                                        : QString::number(value);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

QString shownFigures(const QString& text) { return text.left(kShownCharacters); }

QString unitLabel(const QString& unit, const QString& text) {
    // Exactly six characters are not a cut: "1234.5" keeps the plain unit.
    const QString key = text.size() > kShownCharacters ? QStringLiteral("..") + unit : unit;
    return l10n::text(key);
}

QList<Row> cardRows(Card card, int nodeKind, double zlt, double usdc) {
    if (nodeKind == 1) return {Row{zlt, QStringLiteral(" ZLT3")}};
    QList<Row> rows{Row{usdc, QStringLiteral(" USDC")}};
    if (card == Card::total && zlt > 0) rows.append(Row{zlt, QStringLiteral(" ZLT4")});
    return rows;
}

}  // namespace IncomeFormat
