/*
 * Gives the whole application its look and draws horizontal sliders by hand. applyTheme is the
 * entry point: it sets the locale, installs the style, and builds palette, font and style sheet on
 * top of it, with the tooltips last. From then on Qt calls the style whenever a control is
 * measured or painted. The slider's metrics, track rectangle and thumb radius depend on each
 * other, so change them together.
 */
#include "shell/theme.h"

#include "controls/tooltip.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace kestrovan {

namespace {

const QColor kSliderInactive(0xD9, 0xD9, 0xD9);
const QColor kThumbRing(0x75, 0x75, 0x75);

// The role selectors match a dynamic property of the widget, which Qt reads when it polishes the
// widget; a role changed later needs a fresh polish to show. %1 to %3 are filled in by applyTheme,
// so any other percent sign followed by a digit would be read as a placeholder.
const char* const kStyleSheet = R"(
QWidget#app-content, QWidget#page { background: white; }
QPushButton { font-size: 16px; padding: 8px 16px; border-radius: 2px; }
QPushButton[role="outlined"] { color: black; background: white; border: 1px solid #9E9E9E; }
QPushButton[role="outlined"]:disabled { color: rgba(0, 0, 0, 128); }
QPushButton[role="primary"] { color: white; background: %1; border: none; }
QPushButton[role="primary"]:disabled { color: rgba(255, 255, 255, 128); }
QPushButton[role="danger"] { color: white; background: %2; border: none; border-radius: 0;
  padding: 6px 16px; }
QPushButton[role="danger"]:disabled { background: %3; }
QPushButton[role="bordered"], QToolButton[role="bordered"] { color: black; background: white;
  border: 1px solid #555555; border-radius: 0; }
QPushButton[role="bordered"] { padding: 6px 16px; }
QPushButton[role="bordered"]:disabled { color: rgba(0, 0, 0, 128);
  border-color: rgba(85, 85, 85, 128); }
QPushButton[role="square"] { color: black; background: white; border: 1px solid #333333;
  border-radius: 0; padding: 6px 14px; }
QPushButton[role="square"]:disabled { color: #A0A0A0; border-color: #C8C8C8; }
QPushButton[role="square"]:checked { color: white; background: #333333; }
QLineEdit, QPlainTextEdit, QSpinBox { background: #F2F2F2; border: none;
  border-bottom: 2px solid black; padding: 4px 8px; selection-background-color: #BDBDBD;
  selection-color: black; }
QComboBox { background: white; border: 1px solid #9E9E9E; border-radius: 4px; padding: 4px 8px;
  selection-background-color: #BDBDBD; selection-color: black; }
QComboBox::drop-down { border: none; width: 22px; background: transparent; }
QComboBox::down-arrow { image: url(:/kestrovan/assets/chevron_down.svg); width: 12px; height: 12px; }
QTabBar::tab { font-weight: bold; color: black; padding: 8px 16px; text-align: left; }
QTabBar::tab:selected { background: #F2F2F2; border-bottom: 3px solid black; }
)";

}  // namespace

QStringList themeFontFamilies() {
    QStringList families{QStringLiteral("Lumora"), QStringLiteral("NotoColorEmoji"),
                         QStringLiteral("FreeSans")};
    // The family is asked for at run time, since it differs between machines.
    families.append(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    return families;
}

void applyTheme(QApplication& application) {
    // The GUI speaks American English only: numbers and dates follow it, not the system.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The application takes ownership of the style. It is set first because the palette below
    // starts from the style's own.
    application.setStyle(new KestrovanStyle);
    QPalette palette = application.style()->standardPalette();
    // Only the roles named here are overridden; the others keep the style's values.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0xBD, 0xBD, 0xBD));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    application.setPalette(palette);
    QFont font = application.font();
    font.setFamilies(themeFontFamilies());
    application.setFont(font);
    // A disabled dangerous action is its red at half opacity, as the outlined buttons beside
    // it are drawn at half opacity: a lighter red read as the livelier, enabled one.
    const QString halfRed = QStringLiteral("rgba(%1, %2, %3, 128)")
                                .arg(kThemeRed.red())
                                .arg(kThemeRed.green())
                                .arg(kThemeRed.blue());
    // The three-argument form of arg fills all the places in one pass, so inserted text is not
    // searched for placeholders again. With the theme's red, %3 becomes rgba(199, 22, 43, 128).
    application.setStyleSheet(
        QString::fromLatin1(kStyleSheet).arg(kThemeGreen.name(), kThemeRed.name(), halfRed));
    Tooltip::install(application);
}

// For a slider 100 wide and 20 high at the origin, the centre is at y = 10, so the track starts at
// (3, 9) and is 94 wide and 2 high.
QRectF sliderTrackRect(const QRectF& slider) {
    return {slider.left() + 3, slider.center().y() - KestrovanStyle::kTrackHeight / 2,
            slider.width() - 6, KestrovanStyle::kTrackHeight};
}

// The proxy style owns the Fusion style it wraps.
KestrovanStyle::KestrovanStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int KestrovanStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
    // Both metrics come to 2 * 8 + 4 = 20 pixels. That leaves 10 on each side of the centre for a
    // thumb of radius 8 with its ring and resting shadow.
    if (metric == PM_SliderLength || metric == PM_SliderThickness) return int(2 * kThumbRadius + 4);
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void KestrovanStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // The cast gives null for an option of another type. Vertical sliders and all other complex
    // controls are left to Fusion.
    if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF track = sliderTrackRect(slider->rect);
    // The handle's place comes from the style's own geometry, which uses the metrics above, so the
    // thumb is drawn where mouse presses are tested.
    const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    // QRect::center gives whole pixels: a handle 20 wide at x = 0 yields 9, and the thumb is
    // centred at 9.5. The height comes from the track, so the thumb sits on the line.
    const QPointF centre(handle.center().x() + 0.5, track.center().y());
    painter->fillRect(QRectF(track.left(), track.top(), centre.x() - track.left(), track.height()),
                      kThemeBlue);
    // The two parts meet under the thumb's centre, where the white disc painted later hides the
    // joint.
    painter->fillRect(QRectF(centre.x(), track.top(), track.right() - centre.x(), track.height()),
                      kSliderInactive);
    // A handle that is merely hovered is an active sub-control too; the sunken state tells a press
    // from a hover.
    const bool pressed =
        slider->activeSubControls == SC_SliderHandle && (slider->state & State_Sunken);
    // The round thumb with its elevation shadow (1, or 4 while pressed), then the ring.
    const qreal elevation = pressed ? 4 : 1;
    // The shadow goes first, so the disc covers all but its rim. At rest it is 0.5 pixels lower
    // with radius 8.5; while pressed it is 2 lower with radius 10.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 50));
    painter->drawEllipse(centre + QPointF(0, elevation / 2), kThumbRadius + elevation / 2,
                         kThumbRadius + elevation / 2);
    painter->setBrush(Qt::white);
    painter->drawEllipse(centre, kThumbRadius, kThumbRadius);
    painter->setBrush(Qt::NoBrush);
    // The pen straddles the outline, 0.75 pixels to each side, so the ring is drawn after the
    // disc, which would hide its inner half.
    painter->setPen(QPen(kThumbRing, 1.5));
    painter->drawEllipse(centre, kThumbRadius, kThumbRadius);
    painter->restore();
}

}  // namespace kestrovan
