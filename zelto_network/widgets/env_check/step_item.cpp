/*
 * Builds one row of the step list from a step's data: the state icon and connecting line on the
 * left, and the title, badge and optional error box or busy bar on the right. `stateOf` reduces
 * the step's flags to one state, from which the icon, line colour and badge follow. Whether the
 * error box or busy bar appears is the caller's choice. A row is not updated later; it shows the
 * step as it was when built.
 */
#include "widgets/env_check/step_item.h"

#include "l10n/translation.h"
#include "styles/app_colors.h"
#include "widgets/emoji_text.h"
#include "widgets/env_check/sliding_box.h"
#include "widgets/pill_button.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by the row's head and the error box, so that their edges line up; the text limit in the
// box is derived from it too.
constexpr int kDetailsWidth = 350;

// The colour goes into the palette, not a style sheet, so `badge` can add a sheet of its own
// without repeating the colour.
QLabel* stepLabel(const QString& text, int size, const QColor& color, int weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont font = l->font();
    font.setPixelSize(size);
    font.setWeight(QFont::Weight(weight));
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QLabel* badge(const QString& text, bool passed, QWidget* parent) {
    auto* b = stepLabel(text, 12, passed ? AppColors::accent : Qt::white, 500, parent);
    b->setStyleSheet(
        passed ? QStringLiteral(
                     "QLabel{background:rgba(219,255,0,38);border-radius:10px;padding:2px 10px;}")
               : QStringLiteral(
                     "QLabel{border:1px solid white;border-radius:10px;padding:2px 10px;}"));
    return b;
}

// At most two lines of `text` in `width`, the rest cut with an ellipsis.
QString twoLines(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // An estimate made on the text as one long line. Four average characters are held back because
    // word wrap leaves the first line partly empty: at width 330 and an average of 6 pixels, the
    // limit is 660 - 24 = 636.
    if (metrics.horizontalAdvance(text) <= 2 * width - metrics.averageCharWidth() * 4) return text;
    return metrics.elidedText(text, Qt::ElideRight, 2 * width - metrics.averageCharWidth() * 4);
}

// The fix and retest buttons depend on what the step supplies, while the help link is there in
// every error box. The handlers copy the step's callbacks, so they don't rely on the `step`
// reference after the row is built.
QWidget* errorBox(const Steps& step, StepItem* item) {
    auto* box = new QWidget(item);
    box->setObjectName(QStringLiteral("errorBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, so the labels and buttons inside don't inherit its fill and
    // rounding.
    box->setStyleSheet(QStringLiteral("#errorBox{background:#262626;border-radius:10px;}"));
    box->setFixedWidth(kDetailsWidth);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    // Created empty, because the text can be cut to length only once the label has the font it is
    // measured with.
    auto* des = stepLabel(QString(), 12, QColor(0xFF, 0xFF, 0xFF, 0xCC), 400, box);
    des->setObjectName(QStringLiteral("des"));
    des->setWordWrap(true);
    // The 20 are the layout's left and right margins of 10 each, which leaves 330 for the text.
    des->setText(twoLines(l10n::text(step.des.value_or(QString()).trimmed()), des->font(),
                          kDetailsWidth - 20));
    layout->addWidget(des);
    auto* help = new QPushButton(l10n::text(QStringLiteral("pcd_task_viewHelp")), box);
    help->setObjectName(QStringLiteral("help"));
    help->setFlat(true);
    help->setCursor(Qt::PointingHandCursor);
    help->setStyleSheet(
        QStringLiteral("QPushButton{color:#DBFF00;text-decoration:underline;border:none;"
                       "font-size:12px;text-align:left;padding:0;}"));
    QObject::connect(help, &QPushButton::clicked, item, &StepItem::helpRequested);
    layout->addWidget(help, 0, Qt::AlignLeft);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(5);
    TextStyle dark;
    dark.size = 12;
    dark.weight = 600;
    dark.color = QColor(0x11, 0x11, 0x11);
    // A step without a button text gets no fix button, even if it has an `onTap`. One with a text
    // but no `onTap` gets a button that does nothing, hence the check in the handler.
    if (step.txt) {
        auto* fix = new PillButton(l10n::text(*step.txt), PillButtonStyle::accentFill(dark), box);
        fix->setObjectName(QStringLiteral("fix"));
        fix->setFixedHeight(28);
        QObject::connect(fix, &QAbstractButton::clicked, item, [onTap = step.onTap] {
            if (onTap) onTap();
        });
        actions->addWidget(fix);
    }
    // The button exists only when `onRetry` is set, so its handler calls it unchecked.
    if (step.onRetry) {
        auto* retest =
            new PillButton(l10n::text(QStringLiteral("pcd_task_retestStep")),
                           PillButtonStyle::accentOutline(dark.withColor(AppColors::accent)), box);
        retest->setObjectName(QStringLiteral("retest"));
        retest->setFixedHeight(28);
        QObject::connect(retest, &QAbstractButton::clicked, item,
                         [onRetry = step.onRetry] { onRetry(); });
        actions->addWidget(retest);
    }
    actions->addStretch();
    layout->addLayout(actions);
    return box;
}

}  // namespace

// `isActive` is asked first: `status` means nothing until the step is active, so an inactive step
// is pending even with `status` true.
StepItem::State StepItem::stateOf(const Steps& step) {
    if (!step.isActive) return State::pending;
    return step.status ? State::passed : State::failed;
}

QString StepItem::iconOf(State state) {
    switch (state) {
        case State::pending:
            return QStringLiteral("⏳");
        case State::passed:
            return QStringLiteral("✅");
        case State::failed:
            return QStringLiteral("⚠");
    }
    // Reached only by a value outside the enumeration; the switch covers the named states.
    return {};
}

QColor StepItem::lineColorOf(State state) {
    switch (state) {
        case State::pending:
            return QColor(0xFF, 0xFF, 0xFF, 0xCC);
        case State::passed:
            return QColor(0x00, 0xF4, 0x6A);
        case State::failed:
            return AppColors::accent;
    }
    return {};
}

StepItem::StepItem(const Steps& step, bool isLast, bool showsError, bool showsProgress,
                   QWidget* parent)
    : QWidget(parent) {
    const State state = stateOf(step);
    // The same numbers as `kFailedRowHeight` and `kRowHeight` in the list's view, whose block
    // heights have to hold these rows. Change them together.
    setFixedHeight(showsError ? 145 : 80);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    QLabel* icon = toEmojiText(iconOf(state), 20, this);
    icon->setObjectName(QStringLiteral("stateIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedWidth(28);
    left->addWidget(icon, 0, Qt::AlignHCenter);
    left->addSpacing(10);
    // The line leads to the next row, so the last row has none; a stretch takes its place and
    // keeps the icon at the top.
    if (!isLast) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("stateLine"));
        line->setFixedWidth(1);
        line->setAttribute(Qt::WA_StyledBackground);
        // The name is written with its alpha, since the plain form would drop it and turn the
        // pending line's translucent white opaque.
        line->setStyleSheet(
            QStringLiteral("background:%1;").arg(lineColorOf(state).name(QColor::HexArgb)));
        left->addWidget(line, 1, Qt::AlignHCenter);
        left->addSpacing(10);
    } else {
        left->addStretch();
    }
    row->addLayout(left);
    row->addSpacing(10);

    auto* details = new QVBoxLayout;
    details->setContentsMargins(0, 4, 0, 0);
    details->setSpacing(6);
    auto* head = new QWidget(this);
    head->setFixedWidth(kDetailsWidth);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    QLabel* title = stepLabel(l10n::text(step.title), 14, Qt::white, 500, head);
    title->setObjectName(QStringLiteral("title"));
    headRow->addWidget(title, 1);
    // A pending step has no result yet, so it gets no badge.
    if (state != State::pending) {
        QLabel* b = badge(l10n::text(step.subtitle), state == State::passed, head);
        b->setObjectName(QStringLiteral("badge"));
        headRow->addWidget(b, 0, Qt::AlignRight);
    }
    details->addWidget(head);
    if (showsError) details->addWidget(errorBox(step, this));
    if (showsProgress) {
        details->addSpacing(4);
        details->addWidget(new SlidingBox(this));
    }
    // Keeps the details at the top of the fixed row height when there is neither box nor bar.
    details->addStretch();
    row->addLayout(details);
    row->addStretch();
}
