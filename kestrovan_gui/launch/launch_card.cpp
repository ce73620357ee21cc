/*
 * Shows one launch as a notification card and keeps it in step with the launch. launchCard()
 * builds the content from the running operation, wraps it in a card and then attaches the two,
 * because the card's constructor already needs the content. From then on each change signal leads
 * to refresh(), which derives text, buttons and card look from the operation's phase. Clicks
 * travel the other way: they cancel the launch or select the instance's page.
 */
#include "launch/launch_card.h"

#include "extensions.h"
#include "launch/launch_flow.h"
#include "notifications/notification_card.h"
#include "notifications/notification_text.h"
#include "shell/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

// The first line, in bold, with the instance name kept on one line.
QString boldLine(const QString& before, const QString& name, const QString& after) {
    // Each part is escaped before the tags are added, since the label renders rich text: a "<" in
    // a name would otherwise be read as markup.
    return QStringLiteral("<b>") + before.toHtmlEscaped() + nonBreaking(name).toHtmlEscaped() +
           after.toHtmlEscaped() + QStringLiteral("</b><br>");
}

}  // namespace

LaunchCardContent::LaunchCardContent(LaunchOperation& operation, QWidget* parent)
    : QWidget(parent), m_operation(&operation) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_text = new NotificationText(Qt::RichText, this);
    m_text->setObjectName(QStringLiteral("launch-text"));
    QFont font = m_text->font();
    font.setPixelSize(14);
    m_text->setFont(font);
    column->addWidget(m_text);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    column->addWidget(m_divider);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("launch-cancel"));
    m_cancel->setProperty("role", QStringLiteral("outlined"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_cancel);
    m_goToInstance = new QPushButton(QStringLiteral("Go to instance"), this);
    m_goToInstance->setObjectName(QStringLiteral("launch-go-to-instance"));
    m_goToInstance->setProperty("role", QStringLiteral("primary"));
    m_goToInstance->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_goToInstance);
    column->addLayout(row);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The card goes first, so the cancellation's error is never shown.
        QPointer<LaunchOperation> operation = m_operation;
        if (m_card) Q_EMIT m_card->closeRequested();
        if (operation) operation->cancel();
    });
    connect(m_goToInstance, &QPushButton::clicked, this, [this] {
        m_operation->selectInstancePage();
        if (m_card) Q_EMIT m_card->closeRequested();
    });
    // The content keeps no copy of the launch's state; a change signal only says that something is
    // new, and refresh() reads it all again.
    connect(m_operation, &LaunchOperation::changed, this, &LaunchCardContent::refresh);
    // Its card goes with the launch, which only happens once the card is gone anyway.
    connect(m_operation, &QObject::destroyed, this, [this] { m_operation = nullptr; });
    // No card is attached yet, so this fills in the text and buttons alone; attach() calls it
    // again for the card's icon and cursor.
    refresh();
}

// Must follow the construction of the card. The event filter is what lets this child widget see
// clicks that land on the card around it.
void LaunchCardContent::attach(NotificationCard& card) {
    m_card = &card;
    card.installEventFilter(this);
    refresh();
}

QString LaunchCardContent::text() const { return m_text->fullText(); }

bool LaunchCardContent::eventFilter(QObject* watched, QEvent* event) {
    // Buttons accept their own mouse events, so pressing "Cancel" does not also open the page. The
    // event is passed on afterwards, leaving the card's own handling as it is.
    if (watched == m_card && event->type() == QEvent::MouseButtonRelease && m_operation &&
        m_operation->phase() == LaunchOperation::Phase::Running &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        m_operation->selectInstancePage();
    return QWidget::eventFilter(watched, event);
}

void LaunchCardContent::refresh() {
    // Once the operation is gone the card keeps what it last showed.
    if (!m_operation) return;
    const QString& name = m_operation->instanceName();
    switch (m_operation->phase()) {
        case LaunchOperation::Phase::Running: {
            const LaunchStatusLine& line = m_operation->statusLine();
            m_text->setFullText(boldLine(QStringLiteral("Launching "), name, {}) +
                                line.text.toHtmlEscaped());
            // "Cancel" follows the latest status line: when a line that is not cancellable
            // replaces a download line, the button and its divider vanish again.
            m_divider->setVisible(line.cancellable);
            m_cancel->setVisible(line.cancellable);
            m_goToInstance->hide();
            if (m_card) {
                m_card->showAs(CardIcon::Progress, false);
                m_card->setCursor(Qt::PointingHandCursor);
            }
            break;
        }
        case LaunchOperation::Phase::Succeeded:
            m_text->setFullText(boldLine({}, name, QStringLiteral(" is up and running")) +
                                QStringLiteral("You can start using it now"));
            m_divider->show();
            m_cancel->hide();
            m_goToInstance->show();
            // The timeout starts once, at the first refresh that has both success and a card.
            // Without the flag a further refresh would start it anew. If the launch succeeded
            // before attach(), the flag is still false and the refresh made there starts it.
            if (m_card && !m_succeededShown) {
                m_succeededShown = true;
                m_card->showAs(CardIcon::Success, true);
                m_card->unsetCursor();
                m_card->startTimeout(NotificationCard::kSuccessDuration);
            }
            break;
        case LaunchOperation::Phase::Failed:
            // Switches the label from rich to plain text, so that characters such as "<" in an
            // error message appear literally.
            m_text->setFullText(m_operation->errorText(), Qt::PlainText);
            m_divider->hide();
            m_cancel->hide();
            m_goToInstance->hide();
            if (m_card) {
                m_card->showAs(CardIcon::Error, true);
                m_card->unsetCursor();
            }
            break;
    }
}

NotificationCard* launchCard(const LaunchingNotification& entry) {
    if (!entry.operation) return nullptr;
    auto* content = new LaunchCardContent(*entry.operation);
    auto* card = new NotificationCard(content, CardIcon::Progress, kThemeBlue, false);
    content->attach(*card);
    return card;
}

}  // namespace kestrovan
