#pragma once

#include <QList>
#include <QString>

// How the income cards write their figures.
namespace IncomeFormat {

inline constexpr int kShownCharacters = 6;

// The shortest decimal text that reads back as `value`, always with a decimal point
// ("0.0", "12.3456", "1000000.0").
QString valueText(double value);
// The figures a card shows: the first six characters of the value's text.
QString shownFigures(const QString& valueText);
// A unit label (" ZLT3") behind the value's text, with ".." in front when the figures
// are cut; looked up as a translation key.
QString unitLabel(const QString& unit, const QString& valueText);

// One row of a card: a value and its unit (" ZLT3", " ZLT4" or " USDC").
struct Row {
    double value = 0;
    QString unit;
    bool operator==(const Row&) const = default;
};

enum class Card { total, week, today };

// The rows of a card for node kind `nodeKind` (1 storage, 2 PCDN): the storage node's
// figure alone; for the PCDN node its USDC figure, and on the total card also its ZLT4
// figure when that is above 0.
QList<Row> cardRows(Card card, int nodeKind, double zlt, double usdc);

}  // namespace IncomeFormat
