/*
 * Builds a banner from an update's version, with a logo drawn once for the screen's pixel ratio.
 * The version is read only in the constructor, so a different update needs a new widget. The
 * button hands over to launchInstallUrl and changes nothing in the banner itself.
 */
#include "settings_page/update_available.h"

#include "notifications/update_notifier.h"
#include "shell/theme.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>

namespace kestrovan {

namespace {

constexpr int kLogoBox = 40;

// The product logo on the orange square.
QPixmap logoSquare(qreal scale) {
    // The pixmap is sized in device pixels: at scale 2 it is 80 by 80 and still shows as 40 by 40.
    QPixmap pixmap(QSize(kLogoBox, kLogoBox) * scale);
    // Set before the painter starts, so the drawing below uses logical units at any scale.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(kThemeOrange);
    QPainter painter(&pixmap);
    // An 8 pixel edge on each side leaves 40 - 16 = 24 pixels for the logo.
    QSvgRenderer(QStringLiteral(":/kestrovan/assets/kestrovan.svg"))
        .render(&painter, QRectF(8, 8, kLogoBox - 16, kLogoBox - 16));
    return pixmap;
}

}  // namespace

UpdateAvailable::UpdateAvailable(const UpdateInfo& info, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("update-available"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the grey off the label and button inside.
    setStyleSheet(QStringLiteral("#update-available { background: #F2F2F2; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(16);
    auto* logo = new QLabel(this);
    // The ratio is taken at construction; moving to a screen with another ratio does not redraw
    // the logo.
    logo->setPixmap(logoSquare(devicePixelRatioF()));
    row->addWidget(logo);
    m_text = new QLabel(QStringLiteral("Kestrovan ") + QString::fromStdString(info.version()) +
                            QStringLiteral(" is available"),
                        this);
    // The version is the daemon's text.
    m_text->setTextFormat(Qt::PlainText);
    QFont font = m_text->font();
    font.setPixelSize(16);
    m_text->setFont(font);
    row->addWidget(m_text, 1);
    m_upgrade = new QPushButton(QStringLiteral("Upgrade now"), this);
    m_upgrade->setObjectName(QStringLiteral("upgrade-now"));
    // A text button, the theme's primary action, as on the update's card.
    m_upgrade->setProperty("role", QStringLiteral("primary"));
    m_upgrade->setCursor(Qt::PointingHandCursor);
    connect(m_upgrade, &QPushButton::clicked, this, [] { launchInstallUrl(); });
    row->addWidget(m_upgrade);
}

QString UpdateAvailable::text() const { return m_text->text(); }

}  // namespace kestrovan
