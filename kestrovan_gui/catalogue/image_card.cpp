/*
 * Builds one card from its own copy of an image's data: every label and button is made in the
 * constructor and does not change afterwards. Clicks are passed on as the card's signals, leaving
 * it to the listener to read image() and decide what to do. The labels' object names are more than
 * styling hooks, since texts() finds the labels by them.
 */
#include "catalogue/image_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

QLabel* cardText(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // Image data is shown literally, even if it contains characters that look like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// An asset drawn at a fixed size, sharp on high-density screens.
QLabel* svgImage(const QString& asset, int side, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFixedSize(side, side);
    const qreal ratio = parent->devicePixelRatioF();
    // The pixmap is sized in device pixels: a side of 56 at ratio 2 gives 112 x 112. Setting the
    // ratio after painting makes the label show it at 56 again, with the full detail kept.
    QPixmap pixmap(QSize(side, side) * ratio);
    // A new pixmap has undefined content, so it is cleared before the drawing, which may leave
    // parts uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer(asset).render(&painter);
    // Painting has to be finished before the pixmap is changed and handed to the label.
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    return label;
}

}  // namespace

ImageCard::ImageCard(FindReply_ImageInfo image, QWidget* parent)
    : QFrame(parent), m_image(std::move(image)) {
    setObjectName(QStringLiteral("image-card"));
    setFixedHeight(kHeight);
    // QLabel derives from QFrame, so the border rule is tied to the object name set above; a plain
    // QFrame selector would draw a box around each label too.
    setStyleSheet(QStringLiteral(
        "QFrame#image-card { background: white; border: 1px solid #D9D9D9; border-radius: 2px; }"
        "QLabel { font-size: 16px; }"));
    QFont font = this->font();
    QStringList families = font.families();
    // Put in front of the existing families, which remain as fallbacks when this font is not
    // installed.
    families.prepend(QStringLiteral("Lumora"));
    font.setFamilies(families);
    font.setPixelSize(16);
    setFont(font);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(
        svgImage(QStringLiteral(":/kestrovan/assets/lumora.svg"), 56, "image-logo", this));
    column->addStretch(1);

    QLabel* name = cardText(
        QString::fromStdString(m_image.os()) + u' ' + QString::fromStdString(m_image.release()),
        "image-name", this);
    name->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(name);
    column->addStretch(1);

    auto* publisherRow = new QHBoxLayout;
    // With no spacing in the row, the gap before the badge comes from the trailing space in the
    // publisher text.
    publisherRow->setSpacing(0);
    QLabel* publisher = cardText(QStringLiteral("Velthorne "), "image-publisher", this);
    publisher->setStyleSheet(QStringLiteral("color: #757575;"));
    publisherRow->addWidget(publisher);
    publisherRow->addWidget(
        svgImage(QStringLiteral(":/kestrovan/assets/verified.svg"), 18, "image-verified", this));
    publisherRow->addStretch(1);
    column->addLayout(publisherRow);
    column->addStretch(1);

    column->addWidget(cardText(QString::fromStdString(m_image.codename()), "image-codename", this));
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    m_launch = new QPushButton(QStringLiteral("Launch"), this);
    m_launch->setObjectName(QStringLiteral("image-launch"));
    m_launch->setProperty("role", QStringLiteral("outlined"));
    m_launch->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_launch);
    m_settings = new QPushButton(this);
    m_settings->setObjectName(QStringLiteral("image-settings"));
    m_settings->setProperty("role", QStringLiteral("outlined"));
    m_settings->setIcon(QIcon(QStringLiteral(":/kestrovan/assets/image_settings.svg")));
    m_settings->setIconSize(QSize(20, 20));
    m_settings->setToolTip(QStringLiteral("Configure instance"));
    m_settings->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_settings);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // This has to follow the button setup, because for an image without aliases the tooltip
    // replaces the settings button's own "Configure instance".
    const bool launchable = !m_image.aliases_info().empty();
    for (QPushButton* button : {m_launch, m_settings}) {
        button->setEnabled(launchable);
        if (!launchable) button->setToolTip(QStringLiteral("This image has no alias to launch"));
    }
    connect(m_launch, &QPushButton::clicked, this, &ImageCard::launchClicked);
    connect(m_settings, &QPushButton::clicked, this, &ImageCard::settingsClicked);
}

// The names must match those given in the constructor: findChild returns null for an unknown name,
// and the result is used without a check.
QStringList ImageCard::texts() const {
    QStringList result;
    for (const char* name : {"image-name", "image-publisher", "image-codename"})
        result.append(findChild<QLabel*>(QString::fromLatin1(name))->text());
    return result;
}

// The grid takes the height from this hint and works out the width itself; 285 equals its slot
// width.
QSize ImageCard::sizeHint() const { return {285, kHeight}; }

}  // namespace kestrovan
