#pragma once

#include "page/home/income_format.h"
#include "page/home/rounded_panel.h"
#include "widgets/custom_tooltip.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class ClockTimer;
class QLabel;
class QVBoxLayout;

// One income card, 241 × 150: the title in grey at the top, the value rows at the
// bottom. A row shows the first six characters of its value in large figures, then its
// unit label; a tap on the figures shows the whole value above them for 3 seconds.
class IncomeCard : public RoundedPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 241;
    static constexpr int kHeight = 150;
    static constexpr std::chrono::seconds kWholeValueShown{3};

    explicit IncomeCard(QWidget* parent = nullptr);
    ~IncomeCard() override;

    void showRows(const QString& title, const QList<IncomeFormat::Row>& rows);

    QLabel* title() const { return _title; }
    // The figures and unit labels of the rows, top to bottom.
    const QList<QLabel*>& figures() const { return _figures; }
    const QList<QLabel*>& units() const { return _units; }
    // The whole value on screen after a tap, if any.
    TooltipBubble* wholeValue() const { return _bubble; }

private:
    void showWholeValue(QLabel* figures, const QString& text);

    QLabel* _title;
    QVBoxLayout* _rows;
    QList<QWidget*> _rowWidgets;
    QList<QLabel*> _figures;
    QList<QLabel*> _units;
    QPointer<TooltipBubble> _bubble;
    std::unique_ptr<ClockTimer> _bubbleTimer;
};
