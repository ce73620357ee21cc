/*
 * Builds the quit question's body, a wrapped text above a switch, and hands it to
 * ConfirmationDialog with two callbacks that emit stopChosen or keepChosen with the switch's state
 * at that moment.
 */
#include "shell/before_quit_dialog.h"

#include "controls/switch_button.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

QWidget* quitBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* text = new QLabel(
        QStringLiteral("When quitting this application you can leave instances running in the "
                       "background or choose to stop them completely."),
        body);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(16);
    text->setFont(font);
    column->addWidget(text);
    // The switch first, 25 pixels high.
    auto* remember = new SwitchButton(QStringLiteral("Remember this setting"), 25, false, body);
    // The constructor finds the switch again by this name; if the two strings differ, findChild
    // returns null and remember() has nothing to read.
    remember->setObjectName(QStringLiteral("before-quit-remember"));
    // Without an alignment the layout would stretch the switch across the whole column.
    column->addWidget(remember, 0, Qt::AlignLeft);
    return body;
}

}  // namespace

// The base is constructed first, so the body must already be under the dialog when findChild
// searches for the switch. The callbacks capture this before m_remember is set and must not run
// until construction is over.
BeforeQuitDialog::BeforeQuitDialog(QWidget* parent)
    : ConfirmationDialog(
          {QStringLiteral("Before quitting"), QStringLiteral("Stop instances"),
           QStringLiteral("Leave instances running"), kWidth},
          quitBody(), [this] { Q_EMIT stopChosen(remember()); },
          [this] { Q_EMIT keepChosen(remember()); }, parent),
      m_remember(findChild<SwitchButton*>(QStringLiteral("before-quit-remember"))) {
    setObjectName(QStringLiteral("before-quit"));
    actionButton()->setObjectName(QStringLiteral("before-quit-stop"));
    inactionButton()->setObjectName(QStringLiteral("before-quit-keep"));
}

bool BeforeQuitDialog::remember() const { return m_remember->isChecked(); }

}  // namespace kestrovan
