/*
 * Shows the help and feedback tab as a header above a content widget, both built anew whenever the
 * controller's view value changes. Buttons here do not swap widgets themselves: they change the
 * controller's state, and its changed signal leads to rebuild. The forms and the list sit inside a
 * VisibilityDetector, whose reports make the controller fetch the records. When those arrive while
 * the list is open, only the list inside its detector is exchanged, so header and detector stay.
 */
#include "page/setting/bug_page.h"

#include "l10n/translation.h"
#include "page/setting/bug_controller.h"
#include "page/setting/bug_title_view.h"
#include "page/setting/feedback_form.h"
#include "page/setting/feedback_list_page.h"
#include "page/setting/setting_card.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/clock_animation.h"
#include "widgets/emoji_text.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

const QColor kPanelFill{0x1E, 0x1E, 0x1E};

// The dark rounded panel of the header.
class HeaderPanel : public QWidget {
public:
    explicit HeaderPanel(QWidget* parent) : QWidget(parent) { setFixedHeight(55); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPanelFill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// Tells the controller when the view it holds comes on screen or leaves it, as the
// visibility detectors of the forms and of the list do.
class VisibilityDetector : public QWidget {
public:
    // The layout is installed before setView, which adds the view through layout(). Adding it also
    // makes the detector its parent, which is why callers can pass a view created without one.
    VisibilityDetector(const QString& key, QWidget* view, std::function<void(bool)> report,
                       QWidget* parent)
        : QWidget(parent), _report(std::move(report)) {
        setObjectName(key);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setView(view);
    }
    // A new view in the same place: no visibility change is reported for it.
    void setView(QWidget* view) {
        // The old view is deleted from the event loop, since a signal or event of its own may
        // still be running. Until then it is hidden and out of the layout, so it does not overlap
        // the new one.
        if (_view) {
            layout()->removeWidget(_view);
            _view->hide();
            _view->deleteLater();
        }
        _view = view;
        layout()->addWidget(view);
    }
    ~VisibilityDetector() override {
        // Balances the last visible report when the detector is destroyed while on screen. The
        // base destructor cannot do it: by then hideEvent no longer reaches this class.
        if (_visible) _report(false);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Reports changes only, so repeated show events give one call. Qt also sends hide and show
        // events when the window is minimised and restored, which counts as leaving and coming
        // back and fetches the records again.
        if (_visible) return;
        _visible = true;
        _report(true);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (!_visible) return;
        _visible = false;
        _report(false);
    }

private:
    std::function<void(bool)> _report;
    QWidget* _view = nullptr;
    bool _visible = false;
};

QPushButton* flatTextButton(const QString& text, const TextStyle& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none;"
                                         " color: %1; font-size: %2px; font-weight: %3;"
                                         " padding: 0; text-align: left; }")
                              .arg(style.color.name())
                              .arg(style.size)
                              .arg(style.weight));
    return button;
}

}  // namespace

BugPage::BugPage(QWidget* parent)
    : QWidget(parent), _controller(BugController::find()), _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(22, 22, 22, 22);
    _column->setSpacing(22);
    BugState& state = _controller.state();
    connect(&state.view, &ObservableBase::changed, this, &BugPage::rebuild);
    // The list shows each new set of records in a new list page, in the same place.
    connect(&state, &BugState::feedbackListChanged, this, [this] {
        const BugState& current = _controller.state();
        // The forms trigger fetches too, so records can arrive while no list is shown. They stay
        // in the state, and buildContent takes them when the list opens.
        if (current.view() != 3) return;
        // The detector has no Q_OBJECT, so qobject_cast cannot be used on it.
        if (auto* detector = dynamic_cast<VisibilityDetector*>(_content))
            detector->setView(new FeedbackListPage(current.feedbackList, current.listKind));
    });
    // The controller keeps its view value between visits, so a new page opens on the view last
    // shown, which need not be the cards.
    rebuild();
}

void BugPage::rebuild() {
    const int view = _controller.state().view();
    // These point into the header about to be dropped. buildSubHeader sets them again where the
    // buttons exist; on the cards all three stay null, and on the list the history button does.
    _backArrow = _headerTitle = _historyButton = nullptr;
    QWidget* header = nullptr;
    switch (view) {
        case 0:
            header = buildMainHeader();
            break;
        case 1:
            header = buildSubHeader(l10n::text("bug_btn_feedback"), true);
            break;
        case 2:
            header = buildSubHeader(l10n::text("bug_btn_suggestions"), true);
            break;
        case 3:
            header = buildSubHeader(l10n::text("bug_btn_history"), false);
            break;
        default:
            // An unknown view value gets an empty header, hidden further down, so the column still
            // holds two widgets and the next rebuild can replace both as usual.
            header = new QWidget(this);
            break;
    }
    QWidget* content = buildContent();
    // The old view goes later: a tap on one of its buttons is what changed the view.
    for (QWidget* old : {_header, _content}) {
        // Both are null on the first build, when there is nothing to remove.
        if (!old) continue;
        _column->removeWidget(old);
        // Hiding a detector reports its view as gone right away, ahead of the deletion; its
        // destructor then finds _visible false and does not report twice.
        old->hide();
        old->deleteLater();
    }
    // Must be read before _header is assigned below, or the first build would look like a later
    // one and fade in.
    const bool firstBuild = !_header;
    _header = header;
    _content = content;
    _column->addWidget(_header);
    // The stretch of 1 gives the content the height left over by the fixed header.
    _column->addWidget(_content, 1);
    _header->setVisible(view >= 0 && view <= 3);
    if (!firstBuild) fadeIn(_content);
}

void BugPage::fadeIn(QWidget* view) {
    auto* fade = new QGraphicsOpacityEffect(view);
    fade->setOpacity(0);
    // The view takes ownership of the effect, so setting a null effect at the end deletes it.
    view->setGraphicsEffect(fade);
    auto* animation = new ClockAnimation(view);
    // With the effect as the receiver, Qt drops this connection when the effect is deleted, so a
    // late step cannot reach a dead pointer. Progress serves directly as opacity: 0.25 shows the
    // view at a quarter strength.
    connect(animation, &ClockAnimation::stepped, fade,
            [fade](qreal progress) { fade->setOpacity(progress); });
    // Without the effect once shown: it would repaint the whole view on every change.
    connect(animation, &ClockAnimation::finished, view,
            [view] { view->setGraphicsEffect(nullptr); });
    animation->start(kViewChange);
}

QWidget* BugPage::buildMainHeader() {
    auto* panel = new HeaderPanel(this);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(20, 0, 20, 0);
    row->addWidget(settingHeader(l10n::text("bug_title"), panel));
    return panel;
}

// The list's own header passes false for withHistory, because its history button would lead to the
// view already open.
QWidget* BugPage::buildSubHeader(const QString& title, bool withHistory) {
    auto* panel = new HeaderPanel(this);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(10);
    auto* back = new QPushButton(QStringLiteral("⬅"), panel);
    back->setObjectName(QStringLiteral("backArrow"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFlat(true);
    back->setFont(emojiFont(12));
    back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    // Sets the value directly, while the title goes through onBack. From views 1 to 3 both end at
    // view 0 and start the same rebuild.
    connect(back, &QPushButton::clicked, this, [this] { _controller.state().view.set(0); });
    row->addWidget(back);
    auto* titleButton = flatTextButton(
        title, AppTextStyles::textStyle15.withColor(Qt::white).withWeight(600), panel);
    titleButton->setObjectName(QStringLiteral("headerTitle"));
    connect(titleButton, &QPushButton::clicked, this, [this] { _controller.onBack(); });
    row->addWidget(titleButton);
    row->addStretch();
    _backArrow = back;
    _headerTitle = titleButton;
    if (withHistory) {
        auto* history = new QPushButton(l10n::text("bug_btn_history"), panel);
        history->setObjectName(QStringLiteral("historyButton"));
        history->setCursor(Qt::PointingHandCursor);
        history->setFixedHeight(32);
        history->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1;"
                                              " border: 1px solid %1; border-radius: 16px;"
                                              " font-size: 12px; padding: 0 18px; }")
                                   .arg(AppColors::accent.name()));
        // Changes the view but not listKind, so the list shows the records that belong to the form
        // it was opened from.
        connect(history, &QPushButton::clicked, this, [this] { _controller.onHistoryListView(); });
        row->addWidget(history);
        _historyButton = history;
    }
    return panel;
}

QWidget* BugPage::buildContent() {
    BugState& state = _controller.state();
    // The controller outlives the page; the detectors report to it while the page goes.
    const auto report = [&controller = _controller](bool visible) {
        controller.onVisibilityChanged(visible);
    };
    // The cards need no detector because they show no records; the forms and the list are wrapped
    // so that their appearance starts a fetch. The list is first built from the records at hand
    // and exchanged when the fresh ones arrive.
    switch (state.view()) {
        case 0:
            return new PageTitleView(_controller, this);
        case 1:
            return new VisibilityDetector(QStringLiteral("my-bug_btn_feedback"),
                                          new FeedbackForm(FeedbackForm::Kind::bugReport), report,
                                          this);
        case 2:
            return new VisibilityDetector(QStringLiteral("my-bug_btn_suggestions"),
                                          new FeedbackForm(FeedbackForm::Kind::suggestion), report,
                                          this);
        case 3:
            return new VisibilityDetector(QStringLiteral("my-bug_btn_history"),
                                          new FeedbackListPage(state.feedbackList, state.listKind),
                                          report, this);
        default:
            return new QWidget(this);
    }
}
