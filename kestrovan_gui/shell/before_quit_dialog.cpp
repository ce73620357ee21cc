#include "shell/before_quit_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #D9D9D9;"));
    return line;
}

}  // namespace

BeforeQuitDialog::BeforeQuitDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("before-quit"));
    setWindowTitle(QStringLiteral("Before quitting"));
    setStyleSheet(QStringLiteral("#before-quit { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 20);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Before quitting"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("before-quit-close"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    column->addSpacing(12);
    column->addWidget(divider(this));
    column->addSpacing(8);

    auto* body = new QLabel(
        QStringLiteral("When quitting this application you can leave instances running in the "
                       "background or choose to stop them completely."),
        this);
    body->setWordWrap(true);
    QFont bodyFont = body->font();
    bodyFont.setPixelSize(16);
    body->setFont(bodyFont);
    column->addWidget(body);
    column->addSpacing(12);
    m_remember = new QCheckBox(QStringLiteral("Remember this setting"), this);
    m_remember->setObjectName(QStringLiteral("before-quit-remember"));
    m_remember->setFont(bodyFont);
    column->addWidget(m_remember);
    column->addSpacing(8);
    column->addWidget(divider(this));
    column->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* stop = new QPushButton(QStringLiteral("Stop instances"), this);
    stop->setObjectName(QStringLiteral("before-quit-stop"));
    stop->setProperty("role", QStringLiteral("danger"));
    auto* keep = new QPushButton(QStringLiteral("Leave instances running"), this);
    keep->setObjectName(QStringLiteral("before-quit-keep"));
    keep->setProperty("role", QStringLiteral("outlined"));
    buttons->addWidget(stop);
    buttons->addWidget(keep);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(stop, &QPushButton::clicked, this, [this] { Q_EMIT stopChosen(remember()); });
    connect(keep, &QPushButton::clicked, this, [this] { Q_EMIT keepChosen(remember()); });
    setFixedWidth(kWidth);
}

bool BeforeQuitDialog::remember() const { return m_remember->isChecked(); }

}  // namespace kestrovan
