/*
 * Draws two 14-day income series as one line chart with an axis on each side, and shows a tooltip
 * for the day under the mouse. Both series are plotted on the storage scale: `rebuild` converts
 * the PCDN figures to it, and the tooltip converts them back to USDC. A change in either income
 * list runs `rebuild`, which notes the values now on screen, takes in the new ones and starts a
 * short move between them. Drawing and hit testing share `toScreen`, so they agree on where a day
 * lies.
 */
#include "page/home/my_line_chart.h"

#include "l10n/translation.h"
#include "page/home/chart_axis.h"
#include "services/agent_controller.h"
#include "services/miner_controller.h"
#include "styles/app_colors.h"
#include "widgets/clock_animation.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Days are numbered 0 to 13, so 14 points split the width into 13 gaps.
constexpr int kLastDay = 13;
const QColor kStorageLine{0x9B, 0xB3, 0x00};
const QColor kPcdnLine{0x00, 0x84, 0x4F};
const QColor kDotOutline{0x4C, 0xAF, 0x50};
const QColor kPcdnTooltip{0x00, 0xF4, 0x6A};
const QColor kFillTop{0x00, 0xF1, 0x90, 0x1A};

QFont axisFont() {
    QFont font;
    font.setPixelSize(10);
    return font;
}

}  // namespace

MyLineChart::MyLineChart(MinerController& miner, AgentController& agent, QWidget* parent)
    : QWidget(parent), _miner(miner), _agent(agent), _move(new ClockAnimation(this)) {
    // Without tracking, move events arrive only while a mouse button is held, and hovering would
    // show nothing.
    setMouseTracking(true);
    connect(_move, &ClockAnimation::stepped, this, qOverload<>(&QWidget::update));
    connect(&_miner.chartIncomeList, &ObservableBase::changed, this, &MyLineChart::rebuild);
    connect(&_agent.incomeList, &ObservableBase::changed, this, &MyLineChart::rebuild);
    // The unit word is looked up while painting, so a repaint is enough for a new locale.
    connect(&Translation::instance(), &Translation::localeChanged, this,
            qOverload<>(&QWidget::update));
    // Needs the connections above: with an empty miner list, `rebuild` stores default days and
    // counts on `changed` to call it again.
    rebuild();
    // `rebuild` has just started a move. Stopping it makes `shown` return the final values, so the
    // chart first appears at rest instead of growing from 0.
    _move->stop();
}

MyLineChart::~MyLineChart() = default;

void MyLineChart::rebuild() {
    // With no days yet the chart still shows the last 14, all at 0.
    if (_miner.chartIncomeList.value().isEmpty()) {
        // The default list must not be empty, or the nested call could not get past this check.
        _miner.chartIncomeList.set(ChartAxis::defaultDays());  // rebuilds through `changed`
        return;
    }
    const QList<IncomeData>& days = _miner.chartIncomeList.value();
    // Read before the lists are overwritten and the move restarts. A change in the middle of a
    // move then continues from the positions on screen instead of jumping to the old target first.
    _storageFrom = shown(_storageFrom, _storage);
    _pcdnFrom = shown(_pcdnFrom, _pcdn);
    _primaryMax = ChartAxis::primaryMaxY(days);
    _pcdnMax = _agent.getMaxIncome();
    _storage.clear();
    _days.clear();
    for (const IncomeData& day : days) {
        _storage.append(day.y);
        _days.append(day.x);
    }
    // PCDN figures are kept on the storage scale, so `_primaryMax` has to be set by now. With a
    // USDC maximum of 5 and a `_primaryMax` of 200, an income of 2 is stored as 2 / 5 * 200 = 80.
    // A maximum of 0 stores 0 and avoids the division.
    _pcdn.clear();
    for (const NodeIncomeDetail& day : _agent.incomeList.value())
        _pcdn.append(_pcdnMax > 0 ? day.incomeU / _pcdnMax * _primaryMax : 0);
    _move->start(250ms);
    update();
}

// Gives the values to draw at this moment: the target when no move runs, otherwise a straight
// blend. From 10 to 20 at progress 0.25 this is 12.5. The result is as long as `to`; a day that
// `from` lacks rises from 0.
QList<double> MyLineChart::shown(const QList<double>& from, const QList<double>& to) const {
    if (!_move->isRunning()) return to;
    const qreal t = _move->progress();
    QList<double> values;
    for (int i = 0; i < to.size(); ++i) {
        const double start = i < from.size() ? from[i] : 0;
        values.append(start + (to[i] - start) * t);
    }
    return values;
}

QRectF MyLineChart::plotArea() const {
    return QRectF(kLeftRoom, kTopRoom, width() - kLeftRoom - kRightRoom,
                  height() - kTopRoom - kBottomRoom);
}

// Takes a day number and a value on the storage scale. Screen y grows downwards, so the height is
// subtracted from the bottom edge. In a plot 260 wide, day 1 lies 20 to the right of the left
// edge. With no positive maximum, values fall on the base line.
QPointF MyLineChart::toScreen(double x, double y) const {
    const QRectF area = plotArea();
    return {area.left() + area.width() * x / kLastDay,
            area.bottom() - area.height() * (_primaryMax > 0 ? y / _primaryMax : 0)};
}

QList<MyLineChart::AxisLabel> MyLineChart::leftLabels() const {
    QList<AxisLabel> labels;
    for (double at : ChartAxis::labelHeights(_primaryMax, ChartAxis::leftInterval(_primaryMax)))
        labels.append({at, ChartAxis::formatYAxisLabel(at)});
    return labels;
}

QList<MyLineChart::AxisLabel> MyLineChart::rightLabels() const {
    QList<AxisLabel> labels;
    // The heights are on the storage scale, like those on the left; both maxima are passed along
    // for the text. A height for which no text comes back gets no label.
    for (double at : ChartAxis::labelHeights(_primaryMax, ChartAxis::rightInterval(_primaryMax))) {
        if (auto text = ChartAxis::rightAxisLabel(at, _primaryMax, _pcdnMax))
            labels.append({at, *text});
    }
    return labels;
}

QList<MyLineChart::AxisLabel> MyLineChart::bottomLabels() const {
    QList<AxisLabel> labels;
    // Stops at the shorter of the two limits, so a short list is not overrun and days past 13 get
    // no label.
    for (int i = 0; i <= kLastDay && i < _days.size(); ++i) labels.append({double(i), _days[i]});
    return labels;
}

QStringList MyLineChart::tooltipLines() const {
    if (!_touched) return {};
    const int day = *_touched;
    QStringList lines;
    // The touched day outlives a rebuild and may lie past the end of a shorter new list; the size
    // checks then leave that line out.
    if (day < _storage.size())
        lines.append(QStringLiteral("ZLT3: ") + QString::number(_storage[day], 'f', 4));
    if (day < _pcdn.size()) {
        // Undoes the scaling of `rebuild`: 80 / 200 * 5 gives 2 again. It reads `_pcdn`, not the
        // moving values, so the tooltip shows the final figure even during a move.
        const double income = _primaryMax > 0 ? _pcdn[day] / _primaryMax * _pcdnMax : 0;
        lines.append(QStringLiteral("USDC: ") + QString::number(income, 'f', 4));
    }
    return lines;
}

void MyLineChart::mouseMoveEvent(QMouseEvent* event) {
    std::optional<int> touched;
    const double x = event->position().x();
    for (int i = 0; i <= kLastDay; ++i) {
        // Only the horizontal distance counts, so the pointer may be at any height. The search
        // stops at the first match: where two days are within reach, the left one wins.
        if (std::abs(toScreen(i, 0).x() - x) <= kTouchThreshold &&
            (i < _storage.size() || i < _pcdn.size())) {
            touched = i;
            break;
        }
    }
    // Most mouse moves stay on the same day, so a repaint is asked for only when the day changes.
    if (touched != _touched) {
        _touched = touched;
        update();
    }
}

void MyLineChart::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _touched.reset();
    update();
}

void MyLineChart::paintSeries(QPainter& painter, const QList<double>& values,
                              const QColor& line) const {
    if (values.isEmpty()) return;
    const QRectF area = plotArea();
    QPainterPath path;
    // Points past day 13 would land to the right of the plot, so they are left out.
    const int count = std::min<int>(values.size(), kLastDay + 1);
    for (int i = 0; i < count; ++i) {
        const QPointF point = toScreen(i, values[i]);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // The filled area is a copy of the line, led down to the base line under the last point, back
    // to day 0 and closed. The line itself stays open, so no stroke runs along the base.
    QPainterPath fill = path;
    fill.lineTo(toScreen(count - 1, 0));
    fill.lineTo(toScreen(0, 0));
    fill.closeSubpath();
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, kFillTop);
    gradient.setColorAt(1, Qt::transparent);
    painter.fillPath(fill, gradient);

    painter.setPen(QPen(line, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the scale.
    painter.setPen(QPen(kDotOutline, 0));
    painter.setBrush(AppColors::accent);
    for (int i = 0; i < count; ++i) painter.drawEllipse(toScreen(i, values[i]), 3, 3);
}

// `pcdnOnly` leaves out the storage dot, as the fixed mark on day 0 needs. A series without the
// given day gets no dot.
void MyLineChart::paintTouch(QPainter& painter, int day, bool pcdnOnly) const {
    const QRectF area = plotArea();
    const double x = toScreen(day, 0).x();
    painter.setPen(QPen(AppColors::accent, 0.5));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    if (!pcdnOnly && day < _storage.size()) painter.drawEllipse(toScreen(day, _storage[day]), 4, 4);
    if (day < _pcdn.size()) painter.drawEllipse(toScreen(day, _pcdn[day]), 4, 4);
}

void MyLineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    painter.setFont(axisFont());

    painter.setPen(QPen(AppColors::withOpacity(Qt::gray, 0.5), 1));
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.drawLine(area.topRight(), area.bottomRight());
    painter.setPen(QPen(Qt::white, 0.2));
    painter.drawLine(area.bottomLeft(), area.bottomRight());

    painter.setPen(kStorageLine);
    for (const AxisLabel& label : leftLabels()) {
        const double y = toScreen(0, label.at).y();
        painter.drawText(QRectF(0, y - 8, kLeftRoom - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         label.text);
    }
    painter.setPen(kPcdnLine);
    for (const AxisLabel& label : rightLabels()) {
        const double y = toScreen(0, label.at).y();
        painter.drawText(QRectF(area.right() + 6, y - 8, kRightRoom - 6, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }
    painter.setPen(QColor(0x9A, 0x9A, 0x9A));
    for (const AxisLabel& label : bottomLabels()) {
        const double x = toScreen(label.at, 0).x();
        painter.drawText(QRectF(x - 24, area.bottom() + 6, 48, kBottomRoom - 8),
                         Qt::AlignHCenter | Qt::AlignTop, label.text);
    }
    const QString unit = l10n::text(QStringLiteral("unit"));
    const double titleBottom = area.top() - 8;
    painter.setPen(kStorageLine);
    painter.drawText(QRectF(area.left() - kLeftRoom, 0, 2 * kLeftRoom + 60, titleBottom),
                     Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("ZLT3 ") + unit);
    painter.setPen(kPcdnLine);
    painter.drawText(QRectF(area.right() - 60 - kRightRoom, 0, 60 + 2 * kRightRoom, titleBottom),
                     Qt::AlignRight | Qt::AlignBottom, QStringLiteral("USDC ") + unit);

    painter.save();
    // The margin of 5 lets dots of radius 3 on the plot's edge show whole, while the lines cannot
    // run into the axis labels.
    painter.setClipRect(area.adjusted(-5, -5, 5, 5));
    paintSeries(painter, shown(_storageFrom, _storage), kStorageLine);
    const QList<double> pcdn = shown(_pcdnFrom, _pcdn);
    paintSeries(painter, pcdn, kPcdnLine);
    // The clip has to end here, because the tooltip may reach above the plot.
    painter.restore();
    // The PCDN line's first day is always marked.
    if (!pcdn.isEmpty()) paintTouch(painter, 0, true);
    if (_touched) paintTouch(painter, *_touched, false);

    const QStringList lines = tooltipLines();
    // Lines exist only while a day is touched, so past this return `_touched` holds a value.
    if (lines.isEmpty()) return;
    QFont font;
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    const int boxWidth = 120;
    const int boxHeight = lineHeight * lines.size() + 12;
    const double anchorX = toScreen(*_touched, 0).x();
    // A smaller y is higher on screen. Starting from the plot's top edge puts the box above the
    // plot, and a dot that lies higher still lifts it further.
    double top = area.top();
    for (const QList<double>* values : {&_storage, &_pcdn}) {
        if (*_touched < values->size())
            top = std::min(top, toScreen(*_touched, (*values)[*_touched]).y());
    }
    QRectF box(anchorX - boxWidth / 2.0, top - boxHeight - 10, boxWidth, boxHeight);
    // Keeps the box inside the widget: around an anchor at x 40 it would start at 40 - 60 = -20
    // and is moved to 0. The top is held at 0 in the same way.
    box.moveLeft(std::clamp(box.left(), 0.0, width() - box.width()));
    box.moveTop(std::max(box.top(), 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2F, 0x2F, 0x2F, 0xF0));
    painter.drawRoundedRect(box, 8, 8);
    for (int i = 0; i < lines.size(); ++i) {
        // Either line can be missing, so the colour goes by the text's prefix and not by its
        // index. The prefix must stay the same as in `tooltipLines`.
        painter.setPen(lines[i].startsWith(QStringLiteral("ZLT3")) ? AppColors::accent
                                                                   : kPcdnTooltip);
        painter.drawText(
            QRectF(box.left(), box.top() + 6 + i * lineHeight, box.width(), lineHeight),
            Qt::AlignCenter, lines[i]);
    }
}
