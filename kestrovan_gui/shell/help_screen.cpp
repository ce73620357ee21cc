/*
 * Builds a fixed page as one column: heading, wrapped text and a button whose click hands
 * docsUrl() to QDesktopServices. It keeps no state after construction; the widgets belong to the
 * page through Qt's parent links.
 */
#include "shell/help_screen.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrovan {

QUrl HelpScreen::docsUrl() { return QUrl(QStringLiteral("https://velthorne.com/kestrovan/docs")); }

HelpScreen::HelpScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("help-screen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Help"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(37);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(32);
    auto* text = new QLabel(
        QStringLiteral("View tutorials, how-to guides, and references in our extensive Kestrovan "
                       "Documentation site."),
        this);
    text->setWordWrap(true);
    // With word wrap on, the text breaks at 530 pixels however wide the page is.
    text->setFixedWidth(530);
    QFont textFont = text->font();
    textFont.setPixelSize(16);
    text->setFont(textFont);
    column->addWidget(text);
    column->addSpacing(32);
    auto* open = new QPushButton(QStringLiteral("View documentation"), this);
    open->setObjectName(QStringLiteral("help-view-documentation"));
    open->setProperty("role", QStringLiteral("primary"));
    connect(open, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(docsUrl()); });
    // Without the alignment the button would stretch across the whole column.
    column->addWidget(open, 0, Qt::AlignLeft);
    // Takes the spare height, so the content stays at the top.
    column->addStretch(1);
}

}  // namespace kestrovan
