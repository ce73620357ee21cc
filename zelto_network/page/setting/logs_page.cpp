/*
 * Builds the logs tab and keeps its widgets in step with the registered controller's state. Clicks
 * on the date box, the buttons and the kind tabs go to the controller; the changes it makes to the
 * observable values and the record model come back as signals, which redraw the date, the tabs and
 * the panel below them. The state outlives a page, so the constructor connects first and then
 * draws once from whatever the state already holds. The stack's width goes the other way, to the
 * record model, through an event filter, and the show event decides between starting with today
 * and reading the chosen day again.
 */
#include "page/setting/logs_page.h"

#include "common/exclusive_action.h"
#include "l10n/translation.h"
#include "page/setting/log_record_delegate.h"
#include "page/setting/log_record_panel.h"
#include "page/setting/logs_controller.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "utils/async.h"
#include "widgets/app_images.h"
#include "widgets/loading_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

const QColor kPanel{0x1E, 0x1E, 0x1E};
const QColor kDateBox{0x2A, 0x2A, 0x2A};
// Shared by the "no data" text and by the date while it is today's.
const QColor kDimmed{0x8A, 0x8A, 0x8A};

// A rounded dark panel.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Painted by hand, as a plain widget draws no rounded background; Qt paints a parent before
    // its children, so the rows laid out on the panel appear on top.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPanel);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// A gap of 300 pixels and the widget centred under it.
QWidget* belowGap(QWidget* shown, QWidget* parent) {
    // The layout takes `shown` over as a child of the new page, whatever parent it was made with.
    // The stretch at the end absorbs spare height, so the gap above stays 300 pixels when the
    // window grows.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(300);
    column->addWidget(shown, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

}  // namespace

LogsPage::LogsPage(QWidget* parent) : QWidget(parent), _controller(LogsController::find()) {
    LogsState& state = _controller.state();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    // The top bar: the day, the send and open-folder buttons.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    auto* datePanel = new Panel(this);
    // Fixed for each locale, 50 pixels wider in Chinese; the stretch at the end of the row takes
    // what the label and the date box leave.
    datePanel->setFixedSize(_controller.isChineseLocale() ? 720 : 670, 55);
    auto* dateRow = new QHBoxLayout(datePanel);
    dateRow->setContentsMargins(20, 0, 20, 0);
    dateRow->setSpacing(10);
    auto* tag = new QLabel(datePanel);
    tag->setPixmap(AppImages::pixmap(QStringLiteral("ic_tag"), 14, devicePixelRatioF()));
    dateRow->addWidget(tag);
    auto* dateLabel = new QLabel(l10n::text("settings_logs_select_date"), datePanel);
    AppTextStyles::textStyle12white.withSize(14).withWeight(600).applyTo(dateLabel);
    dateRow->addWidget(dateLabel);
    _dateBox = new QPushButton(datePanel);
    _dateBox->setObjectName(QStringLiteral("logsDateBox"));
    _dateBox->setFixedSize(157, 29);
    _dateBox->setCursor(Qt::PointingHandCursor);
    _dateBox->setStyleSheet(QStringLiteral("#logsDateBox { background: %1; border: none;"
                                           " border-radius: 6px; }")
                                .arg(kDateBox.name()));
    // The button has no text of its own: two labels inside it show the date and the arrow, which
    // lets refreshDate() style the date alone.
    auto* boxRow = new QHBoxLayout(_dateBox);
    boxRow->setContentsMargins(12, 0, 10, 0);
    _dateText = new QLabel(_dateBox);
    // Mouse events pass through to the button beneath, so a click on the date or on the arrow
    // counts as a click on the box.
    _dateText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* arrow = new QLabel(QStringLiteral("▾"), _dateBox);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    AppTextStyles::textStyle12white.withSize(14).applyTo(arrow);
    boxRow->addWidget(_dateText, 1);
    boxRow->addWidget(arrow);
    dateRow->addWidget(_dateBox);
    dateRow->addStretch();
    bar->addWidget(datePanel);
    bar->addStretch();

    _sendButton = new QPushButton(l10n::text("settings_logs_send"), this);
    _openButton = new QPushButton(l10n::text("open_log_directory"), this);
    for (QPushButton* button : {_sendButton, _openButton}) {
        button->setFixedHeight(45);
        button->setMinimumWidth(130);
        button->setCursor(Qt::PointingHandCursor);
    }
    _sendButton->setStyleSheet(AppTheme::accentButtonSheet(22, 22));
    _openButton->setStyleSheet(AppTheme::accentOutlineButtonSheet(22, 22));
    bar->addWidget(_sendButton);
    bar->addSpacing(10);
    bar->addWidget(_openButton);
    column->addLayout(bar);

    // The content panel: the kind tabs over the records.
    auto* content = new Panel(this);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(12, 8, 12, 12);
    contentColumn->setSpacing(6);
    auto* tabScroll = new QScrollArea(content);
    tabScroll->setFixedHeight(40);
    tabScroll->setFrameShape(QFrame::NoFrame);
    // The strip is stretched to the scroll area's width while the tabs fit; when they need more,
    // the horizontal scroll bar appears.
    tabScroll->setWidgetResizable(true);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tabScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                       " { background: transparent; }"));
    auto* tabStrip = new QWidget(tabScroll);
    _tabRow = new QHBoxLayout(tabStrip);
    _tabRow->setContentsMargins(4, 0, 4, 0);
    _tabRow->setSpacing(18);
    // Stays last in the row: rebuildTabs() inserts the tabs in front of it, which keeps them
    // packed to the left.
    _tabRow->addStretch();
    tabScroll->setWidget(tabStrip);
    contentColumn->addWidget(tabScroll);

    _stack = new QStackedWidget(content);
    _loading = belowGap(new LoadingWidget(25, 5, content), _stack);
    _list = new QListView(_stack);
    _list->setObjectName(QStringLiteral("logRecords"));
    // The model belongs to the controller's state and setModel() takes no ownership, so the
    // records survive when this page is destroyed.
    _list->setModel(&state.logEntries);
    // The view does not own its delegate either; having the list as parent is what deletes it.
    _list->setItemDelegate(new LogRecordDelegate(_list));
    // Records may be several lines tall, so scrolling record by record would jump; by pixel, one
    // scroll step is the 24 pixels set below.
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->verticalScrollBar()->setSingleStep(24);
    // Nothing gets highlighted, but clicked is still emitted, and the record panel depends on it.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->viewport()->setCursor(Qt::PointingHandCursor);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }") +
                         LogRecordDelegate::scrollBarStyle());
    _list->viewport()->setAutoFillBackground(false);
    auto* noDataText = new QLabel(l10n::text("not_data"), content);
    AppTextStyles::textStyle12white.withSize(14).withColor(kDimmed).applyTo(noDataText);
    _noData = belowGap(noDataText, _stack);
    _stack->addWidget(_loading);
    _stack->addWidget(_list);
    _stack->addWidget(_noData);
    contentColumn->addWidget(_stack, 1);
    // The list takes the stack's width, which is known while the list is still hidden
    // behind the spinner: the records are broken into lines for it before they are read.
    _stack->installEventFilter(this);
    column->addWidget(content, 1);

    connect(_dateBox, &QPushButton::clicked, this, [this] {
        async::fireAndForget(_controller.onSelectTime(this), QStringLiteral("onSelectTime"));
    });
    // The upload once at a time, its button busy meanwhile.
    auto* sending = new async::ExclusiveAction(QStringLiteral("onSendLogs"), this);
    sending->showOn(_sendButton);
    connect(_sendButton, &QPushButton::clicked, this,
            [this, sending] { sending->trigger([this] { return _controller.onSendLogs(this); }); });
    connect(_openButton, &QPushButton::clicked, this, [this] { _controller.onOpenLogDirectory(); });
    // A click shows the record alone, to select and copy.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        LogRecordPanel::open(this, _controller.state().logEntries.entry(index.row()));
    });
    // From here on the state drives the widgets. The kinds and the selected index both alter the
    // tab row, so a change of either rebuilds it.
    connect(&state.selectedDate, &ObservableBase::changed, this, &LogsPage::refreshDate);
    for (ObservableBase* watched :
         std::initializer_list<ObservableBase*>{&state.logTypes, &state.selectedIndex})
        connect(watched, &ObservableBase::changed, this, &LogsPage::rebuildTabs);
    connect(&state.isLoading, &ObservableBase::changed, this, &LogsPage::refreshContent);
    LogRecordModel& records = state.logEntries;
    // The model can gain or lose its records by a reset and gain them by insertion; both must lead
    // to a new choice between the list and "no data".
    connect(&records, &QAbstractItemModel::modelReset, this, &LogsPage::refreshContent);
    connect(&records, &QAbstractItemModel::rowsInserted, this, &LogsPage::refreshContent);
    // The signals report later changes only, so the values kept from an earlier visit are drawn
    // here.
    refreshDate();
    rebuildTabs();
    refreshContent();
}

// For the spinner and for "no data" this is the page made by belowGap(), not the widget inside it;
// for the records it is the list itself.
QWidget* LogsPage::shownContent() const { return _stack->currentWidget(); }

// std::exchange sets the flag and returns its old value: false at the first show, true at later
// ones.
void LogsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A visit makes a new tab; a later show of this one is the window coming back (from
    // the tray), which must not take the user's chosen day away.
    if (std::exchange(_shownBefore, true))
        _controller.onShownAgain();
    else
        _controller.onVisibilityChanged(true);
}

// Reacts to the stack's width alone. From 800x500 to 800x600 nothing happens; from 800 to 820 wide
// the model gets a new line breaker. _wrapWidth starts at -1, so the first resize counts as a
// change. The event is passed on, not consumed, since the stack must still handle it.
bool LogsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _stack && event->type() == QEvent::Resize && _stack->width() != _wrapWidth) {
        _wrapWidth = _stack->width();
        _controller.state().logEntries.setLineBreaker(LogRecordDelegate::lineBreaker(_wrapWidth));
    }
    return QWidget::eventFilter(watched, event);
}

// Today is written dimmed and regular, another day in the accent colour and semi-bold, so that a
// past day stands out. Both dates are "yyyy-MM-dd" texts, so comparing the strings compares the
// days.
void LogsPage::refreshDate() {
    const LogsState& state = _controller.state();
    _dateText->setText(state.selectedDate());
    const bool today = state.selectedDate() == state.today;
    AppTextStyles::textStyle12white.withSize(14)
        .withColor(today ? kDimmed : AppColors::accent)
        .withWeight(today ? 400 : 600)
        .applyTo(_dateText);
}

void LogsPage::rebuildTabs() {
    const LogsState& state = _controller.state();
    // Later: the tab that was tapped may be the one emitting.
    for (QPushButton* old : _kindTabs) {
        // Deletion waits for the event loop, so the old tab leaves the row and is hidden now;
        // otherwise it would still be seen beside the new ones.
        _tabRow->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    _kindTabs.clear();
    const QStringList kinds = state.logTypes();
    for (int i = 0; i < kinds.size(); ++i) {
        // An index outside the list matches no tab, and then none is marked as selected.
        const bool selected = i == state.selectedIndex();
        auto* tab = new QPushButton(kinds[i] + QStringLiteral(".log"), _tabRow->parentWidget());
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFixedHeight(34);
        tab->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; font-size: %2px;"
                           " font-weight: %3; border: none; border-bottom: 2px solid %4;"
                           " padding: 0 4px; }")
                .arg(selected ? AppColors::accent.name() : QStringLiteral("white"),
                     QString::number(selected ? 13 : 12),
                     selected ? QStringLiteral("700") : QStringLiteral("400"),
                     selected ? AppColors::accent.name() : QStringLiteral("transparent")));
        tab->setProperty("selected", selected);
        // Copied for the lambda, because `kinds` is gone when the tab is tapped.
        const QString kind = kinds[i];
        connect(tab, &QPushButton::clicked, this,
                [this, i, kind] { _controller.onChangeSelect(i, kind); });
        // The row holds just the stretch at first, so with two kinds the tabs end up at 0 and 1
        // and the stretch at 2.
        _tabRow->insertWidget(i, tab);
        // A widget made under a parent that is already visible starts hidden.
        tab->show();
        _kindTabs << tab;
    }
}

// Loading wins over the row count, so records left from the previous read are not shown while the
// next one runs.
void LogsPage::refreshContent() {
    const LogsState& state = _controller.state();
    if (state.isLoading())
        _stack->setCurrentWidget(_loading);
    else if (state.logEntries.rowCount() > 0)
        _stack->setCurrentWidget(_list);
    else
        _stack->setCurrentWidget(_noData);
}
