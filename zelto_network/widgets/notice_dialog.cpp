/*
 * Opens a panel dialog listing notices, with at most one such dialog open at a time. The overload
 * that takes just a context reads the notices from the registered controller and passes them to
 * the other, which builds the panel and remembers the dialog in a shared pointer until it closes.
 * Days travel as "yyyy-MM-dd" text: parseTime() produces it for display, and isExpired() reads it
 * back to pick a notice's colour.
 */
#include "widgets/notice_dialog.h"

#include "common/clock.h"
#include "l10n/translation.h"
#include "services/notice_controller.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "utils/console.h"
#include "widgets/app_helper.h"
#include "widgets/close_cross_button.h"
#include "widgets/panel_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A QPointer turns null by itself when the dialog is destroyed, so one that went away without the
// closed signal does not block the next.
QPointer<PanelDialog>& shownNoticeDialog() {
    static QPointer<PanelDialog> dialog;
    return dialog;
}

// One notice: its name, and its creation day at the right; a tap opens its link.
class NoticeRow : public QWidget {
public:
    NoticeRow(const NoticeItemBean& notice, QWidget* parent)
        : QWidget(parent), _url(notice.redirectUrl) {
        setObjectName(QStringLiteral("noticeRow"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        // An invalid end time becomes an empty day, which counts as expired, so such a notice is
        // shown in white.
        const bool expired = DialogNotice::isExpired(DialogNotice::parseTime(notice.invalidTo));
        auto* name = new QLabel(this);
        // The server's text, shown as it is: never read as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setText(notice.name);
        name->setObjectName(QStringLiteral("noticeName"));
        name->setWordWrap(true);
        AppTextStyles::textStyle13.withWeight(700)
            .withColor(expired ? QColor(Qt::white) : DialogNotice::kValidColor)
            .applyTo(name);
        layout->addWidget(name, 1);
        auto* day = new QLabel(this);
        day->setTextFormat(Qt::PlainText);
        day->setText(DialogNotice::parseTime(notice.createdAt));
        day->setObjectName(QStringLiteral("noticeDay"));
        AppTextStyles::textStyle12gray.applyTo(day);
        layout->addWidget(day, 0, Qt::AlignRight | Qt::AlignTop);
        if (!_url.isEmpty()) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        // The labels do not handle the mouse, so a click on them reaches the row. Expired notices
        // open their link as well; only an empty one does nothing.
        if (event->button() == Qt::LeftButton && !_url.isEmpty()) AppHelper::openUrl(_url);
    }

private:
    QString _url;
};

QWidget* buildNoticePanel(const QList<NoticeItemBean>& notices, QWidget* parent) {
    auto* panel = new QWidget(parent);
    AppTheme::makeDarkPanel(panel, QStringLiteral("noticePanel"));
    panel->setFixedWidth(DialogNotice::kPanelWidth);
    auto* layout = new QVBoxLayout(panel);
    // The right margin is 14 so that the corner mark sits close to the edge; the header and the
    // list add 10 of their own, which brings them to the 24 of the left side.
    layout->setContentsMargins(24, 14, 14, 28);
    layout->setSpacing(0);

    // The panel's own close mark in its corner, beside the header's.
    auto* corner = new QHBoxLayout;
    corner->addStretch(1);
    corner->addWidget(PanelDialog::closeMark(panel, 16, QStringLiteral("noticeCornerClose")));
    layout->addLayout(corner);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 10, 0);
    auto* title = new QLabel(l10n::text(QStringLiteral("dialog_notice_list")), panel);
    title->setObjectName(QStringLiteral("noticeTitle"));
    AppTextStyles::textStyle15.withSize(18).withWeight(600).applyTo(title);
    header->addWidget(title, 1);
    header->addWidget(PanelDialog::closeMark(panel, 16, QStringLiteral("noticeClose")));
    layout->addLayout(header);
    layout->addSpacing(18);

    auto* list = new QVBoxLayout;
    list->setContentsMargins(0, 0, 10, 0);
    list->setSpacing(10);
    if (notices.isEmpty()) {
        auto* empty = new QLabel(l10n::text(QStringLiteral("not_data")), panel);
        empty->setObjectName(QStringLiteral("noticeEmpty"));
        AppTextStyles::textStyle13.withColor(QColor(0x9D, 0x9D, 0x9C)).applyTo(empty);
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(60);
        list->addWidget(empty);
    }
    for (const NoticeItemBean& notice : notices) list->addWidget(new NoticeRow(notice, panel));
    layout->addLayout(list);
    return panel;
}

}  // namespace

PanelDialog* DialogNotice::show(const QList<NoticeItemBean>& notices, QWidget* context) {
    // Callers must expect null: it is returned while a dialog is already open.
    if (shownNoticeDialog()) return nullptr;
    // The notices are captured by reference, so the builder must run while the caller's list is
    // still alive.
    PanelDialog* dialog = PanelDialog::open(
        context, kDialogName, [&](QWidget* parent) { return buildNoticePanel(notices, parent); });
    shownNoticeDialog() = dialog;
    // Forgetting the dialog on closed lets a new one open even if the old widget has not been
    // deleted yet.
    if (dialog)
        QObject::connect(dialog, &PanelDialog::closed, [] { shownNoticeDialog() = nullptr; });
    return dialog;
}

PanelDialog* DialogNotice::show(QWidget* context) {
    NoticeController* controller = NoticeController::registered();
    // Without a controller the dialog still opens, showing the line for an empty list.
    return show(controller ? controller->notices() : QList<NoticeItemBean>(), context);
}

PanelDialog* DialogNotice::current() { return shownNoticeDialog(); }

QString DialogNotice::parseTime(const QDateTime& time) {
    // The empty result is a value isExpired() understands, not an error the caller has to handle.
    if (!time.isValid()) {
        printToConsole(QStringLiteral("Error parsing timestamp: no date and time"));
        return {};
    }
    return time.date().toString(QStringLiteral("yyyy-MM-dd"));
}

bool DialogNotice::isExpired(const QString& day) {
    // Missing and unreadable days both count as expired.
    if (day.isEmpty()) return true;
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        printToConsole(QStringLiteral("Error comparing dates: not a day: ") + day);
        return true;
    }
    // Compares with local midnight at the start of the day, so a notice counts as expired during
    // its last day: just after midnight today's day gives true, while tomorrow's gives false until
    // that midnight has passed.
    return Clock::instance().now().toLocalTime() > date.startOfDay();
}
