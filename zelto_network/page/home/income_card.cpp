/*
 * Shows a title and a list of value rows, where a tap on a row's figures opens a bubble with the
 * uncut value. Each `showRows` call deletes the old row widgets and builds new ones, so label
 * pointers taken from the accessors hold only until the next call. The bubble is hosted by the
 * window, not by the card, so its end is arranged here: the timer fades it, another tap replaces
 * it and the destructor removes it.
 */
#include "page/home/income_card.h"

#include "common/clock.h"
#include "page/home/tap_target.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/custom_tooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

IncomeCard::IncomeCard(QWidget* parent)
    : RoundedPanel(parent),
      _title(new QLabel(this)),
      _rows(new QVBoxLayout),
      _bubbleTimer(Clock::instance().createTimer(this)) {
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(29, 18, 29, 10);
    column->setSpacing(0);
    AppTextStyles::textStyle12.withSize(14).withColor(QColor(0x9A, 0x9A, 0x9A)).applyTo(_title);
    column->addWidget(_title);
    column->addStretch(1);
    _rows->setSpacing(2);
    column->addLayout(_rows);
    connect(_bubbleTimer.get(), &ClockTimer::timeout, this, [this] {
        // `_bubble` is a `QPointer` and turns null once the bubble is deleted, so a late timeout
        // finds nothing to fade.
        if (_bubble) _bubble->fadeOut();
    });
}

IncomeCard::~IncomeCard() {
    // Deleting the card does not take the window's bubble with it, hence this explicit removal.
    if (_bubble) _bubble->deleteLater();
}

void IncomeCard::showRows(const QString& title, const QList<IncomeFormat::Row>& rows) {
    _title->setText(title);
    // Deleting a row widget deletes its two labels too and takes it out of `_rows`. `_figures` and
    // `_units` then point at dead labels, so they are cleared along with it.
    qDeleteAll(_rowWidgets);
    _rowWidgets.clear();
    _figures.clear();
    _units.clear();
    for (const IncomeFormat::Row& row : rows) {
        const QString text = IncomeFormat::valueText(row.value);
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* figures = new QLabel(IncomeFormat::shownFigures(text), line);
        AppTextStyles::textStyle26.withColor(Qt::white).withWeight(700).applyTo(figures);
        // The handler keeps its own copy of the full text, because the label holds just the cut
        // one.
        TapTarget::install(figures, [this, figures, text] { showWholeValue(figures, text); });
        auto* unit = new QLabel(IncomeFormat::unitLabel(row.unit, text), line);
        AppTextStyles::textStyle12.withColor(AppColors::withOpacity(Qt::white, 0.5)).applyTo(unit);
        layout->addWidget(figures, 0, Qt::AlignBottom);
        layout->addWidget(unit, 0, Qt::AlignBottom);
        layout->addStretch(1);
        _rows->addWidget(line);
        _rowWidgets.append(line);
        _figures.append(figures);
        _units.append(unit);
    }
}

void IncomeCard::showWholeValue(QLabel* figures, const QString& text) {
    if (_bubble) _bubble->deleteLater();
    QWidget* host = window();
    CustomTooltip::Options options;
    options.message = text;
    options.preferredDirection = CustomTooltip::Direction::up;
    _bubble = new TooltipBubble(options, host);
    // The bubble is placed in window coordinates, so the label's corner is mapped to the window
    // first.
    _bubble->openAt(QRect(figures->mapTo(host, QPoint(0, 0)), figures->size()));
    _bubbleTimer->start(kWholeValueShown, false);
}
