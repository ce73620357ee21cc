/*
 * Shows a modal calendar in a frameless rounded window and hands the chosen day back to an
 * awaiting coroutine. The constructor limits and styles the calendar, and its signal handlers
 * record a pick in `_picked`, which stays empty until the user acts. Both buttons close the dialog
 * through QDialog's accept and reject, whose `finished` signal wakes `pick`. The coroutine then
 * needs both an accepted result and a recorded day to return a date.
 */
#include "page/setting/log_date_picker.h"

#include "common/task_owner.h"
#include "l10n/translation.h"
#include "styles/app_colors.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace {

const QColor kFill{0x1E, 0x1E, 0x1E};
const QColor kPickedBlue{0x2F, 0x80, 0xED};

}  // namespace

LogDatePicker::LogDatePicker(const QDate& today, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      _calendar(new QCalendarWidget(this)),
      _confirm(new QPushButton(l10n::text("confirm"), this)),
      _cancel(new QPushButton(l10n::text("cancel"), this)) {
    setObjectName(QStringLiteral("logDatePicker"));
    setModal(true);
    // Leaves the corners outside the rounded rectangle of paintEvent see-through; without it they
    // would show as a square behind the curve.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);

    // Month and day names in the client's language, not the system's.
    _calendar->setLocale(QLocale(Translation::instance().activeLocale().key()));
    // Both ends count: for 10 March the days 4 to 10 March can be picked, seven in all.
    _calendar->setDateRange(today.addDays(-kDaysBack), today);
    // Runs before the signals are connected below, so selecting today here does not count as a
    // pick.
    _calendar->setSelectedDate(today);
    _calendar->setGridVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    _calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    // Comes after setLocale, because a locale change brings its own first day of the week.
    _calendar->setFirstDayOfWeek(Qt::Monday);
    // Qt draws weekends in red by default; Monday's plain format is copied over them.
    QTextCharFormat weekend = _calendar->weekdayTextFormat(Qt::Monday);
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        _calendar->setWeekdayTextFormat(day, weekend);
    QTextCharFormat header;
    header.setBackground(kFill);
    header.setForeground(QColor(0x8A, 0x8A, 0x8A));
    _calendar->setHeaderTextFormat(header);
    // The days that cannot be picked are dimmed in every month the calendar can show.
    QTextCharFormat dimmed;
    dimmed.setForeground(QColor(0x5A, 0x5A, 0x5A));
    // A month page has six weeks, 42 cells, so it can show days well outside the range. For 10
    // March in a common year the loop runs from 21 January to 21 April and skips 4 to 10 March.
    for (QDate day = today.addDays(-kDaysBack - 42); day <= today.addDays(42); day = day.addDays(1))
        if (day < _calendar->minimumDate() || day > _calendar->maximumDate())
            _calendar->setDateTextFormat(day, dimmed);
    // The calendar always holds a selected day (today when it opens), but nothing is
    // picked until the user picks: until then the selection is drawn as any other day.
    const auto style = [this](const QColor& selection) {
        _calendar->setStyleSheet(
            QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                           "QCalendarWidget QToolButton { color: white; background: transparent;"
                           " font-size: 14px; font-weight: 600; border: none; padding: 4px; }"
                           "QCalendarWidget QToolButton::menu-indicator { image: none; }"
                           "QCalendarWidget QAbstractItemView { background: %1; color: white;"
                           " selection-background-color: %2; selection-color: white;"
                           " font-size: 13px; outline: 0; }"
                           "QCalendarWidget QAbstractItemView:disabled { color: #5A5A5A; }")
                .arg(kFill.name(), selection.name()));
    };
    style(kFill);
    const auto pick = [this, style](QDate day) {
        // The style sheet is replaced just on the first pick; later picks keep the blue and only
        // move the date.
        if (!_picked) style(kPickedBlue);
        _picked = day;
    };
    // Catches a selection moved by the keyboard as well as by the mouse. A click on another day
    // fires this and `clicked`, which stores the same day twice without harm.
    connect(_calendar, &QCalendarWidget::selectionChanged, this,
            [this, pick] { pick(_calendar->selectedDate()); });
    // Needed for today: it is already selected, so clicking it changes no selection and only this
    // signal tells that it was picked.
    connect(_calendar, &QCalendarWidget::clicked, this, pick);
    column->addWidget(_calendar);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {_cancel, _confirm}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        buttons->addWidget(button);
    }
    _cancel->setStyleSheet(QStringLiteral(
        "QPushButton { color: #B4B4B4; border: none; font-size: 14px; padding: 6px 12px; }"));
    _confirm->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: 14px;"
                                           " font-weight: 600; padding: 6px 12px; }")
                                .arg(AppColors::accent.name()));
    column->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(360, 340);
}

void LogDatePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFill);
    painter.drawRoundedRect(QRectF(rect()), 15, 15);
}

QCoro::Task<std::optional<QDate>> LogDatePicker::pick(QWidget* context, QDate today) {
    QWidget* host = context ? context->window() : nullptr;
    QPointer<LogDatePicker> picker(new LogDatePicker(today, host));
    // The fixed size set by the constructor makes the centre known before the dialog shows. A 1000
    // by 700 window at (100, 50) has its centre at (599, 399), less (179, 169), so the picker goes
    // to (420, 230).
    if (host) picker->move(host->geometry().center() - picker->rect().center());
    // Returns at once instead of running a nested event loop as exec() would, so the coroutine can
    // suspend below.
    picker->open();
    // Ends as well when the picker goes with its window unanswered.
    auto closing = async::nextSignal(picker.data(), &QDialog::finished);
    if (!co_await closing || !picker) co_return std::nullopt;
    const std::optional<QDate> picked = picker->picked();
    const int result = picker->result();
    // Closing only hides the dialog, and its parent window would keep it for as long as it lives
    // itself.
    picker->deleteLater();
    // A day picked and then cancelled is dropped here; an accepted dialog without a pick returns
    // the empty `_picked`.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return picked;
}
