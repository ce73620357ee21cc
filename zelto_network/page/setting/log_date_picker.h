#pragma once

#include <QDate>
#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

class QCalendarWidget;
class QPushButton;

// The logs tab's calendar: one day among today and the six days before it. It opens
// with no day picked; confirming without picking one counts as cancelling.
class LogDatePicker : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDaysBack = 6;

    LogDatePicker(const QDate& today, QWidget* parent = nullptr);

    // Opens the picker over the window of `context` and completes when it closes: the
    // picked day, or nothing when it was cancelled or nothing was picked.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* context, QDate today);

    QCalendarWidget* calendar() const { return _calendar; }
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* cancelButton() const { return _cancel; }
    std::optional<QDate> picked() const { return _picked; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCalendarWidget* _calendar;
    QPushButton* _confirm;
    QPushButton* _cancel;
    std::optional<QDate> _picked;
};
