/*
 * Draws the side menu and fades the mark of its entries. A tap only calls the callback with the
 * entry's position; the marking changes when the owner answers with setSelectedIndex. Each entry
 * then runs a value between 0 and 1, which its paintEvent turns into the border's opacity and the
 * text colour.
 */
#include "page/setting/setting_side_menu.h"

#include "l10n/translation.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The position in this list is the index given to the callback, so the order must match the tab
// numbers of the settings shell.
constexpr const char* kEntryKeys[] = {"menu_storage", "menu_pcdn", "settings_logs", "menu_help",
                                      "menu_about"};

// One entry: 175 x 45, hand cursor, its mark fading in or out over 200 ms.
class MenuItem : public QWidget {
public:
    // The mark starts at its final value, so a newly built menu appears without a fade.
    MenuItem(QString title, bool marked, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent),
          _title(std::move(title)),
          _onTap(std::move(onTap)),
          _mark(marked ? 1.0 : 0.0) {
        setFixedSize(175, 45);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(_title);
        setProperty("marked", marked);
        _animation.setDuration(200);
        connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _mark = v.toReal();
            update();
        });
    }
    // The property holds the target at once, while _mark follows during the fade. Comparing with
    // the property keeps a repeated call from restarting a running fade.
    void setMarked(bool marked) {
        const qreal target = marked ? 1.0 : 0.0;
        if (property("marked").toBool() == marked) return;
        setProperty("marked", marked);
        _animation.stop();
        // Starting from the current value avoids a jump when the direction turns midway: an entry
        // at 0.4 that loses its mark fades from 0.4 to 0.
        _animation.setStartValue(_mark);
        _animation.setEndValue(target);
        _animation.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = AppColors::accent;
        border.setAlphaF(static_cast<float>(_mark));
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel line is centred on its path, so the half-pixel inset keeps it inside the
        // widget: across a width of 175 the path runs from 0.5 to 174.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QColor white(Qt::white);
        // Each channel moves in a straight line from white to the accent; one going from 255 to 55
        // would be 155 at a mark of 0.5.
        const QColor text(
            static_cast<int>(white.red() + (AppColors::accent.red() - white.red()) * _mark),
            static_cast<int>(white.green() + (AppColors::accent.green() - white.green()) * _mark),
            static_cast<int>(white.blue() + (AppColors::accent.blue() - white.blue()) * _mark));
        painter.setPen(text);
        painter.setFont(AppTextStyles::textStyle12white.withSize(12).font());
        painter.drawText(rect(), Qt::AlignCenter, _title);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The entry pressed also gets the release, wherever the pointer is by then. The position
        // test lets the user cancel by sliding off it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    QString _title;
    std::function<void()> _onTap;
    qreal _mark;
    QVariantAnimation _animation;
};

}  // namespace

SettingSideMenu::SettingSideMenu(int selected, std::function<void(int)> onChangeIndex,
                                 QWidget* parent)
    : QWidget(parent), _selected(selected), _onChangeIndex(std::move(onChangeIndex)) {
    // The width is that of an entry plus both margins: 175 + 16 + 16 = 207.
    setFixedSize(207, 713);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    for (int i = 0; i < int(std::size(kEntryKeys)); ++i) {
        auto* item = new MenuItem(
            l10n::text(QString::fromLatin1(kEntryKeys[i])), i == selected,
            [this, i] { _onChangeIndex(i); }, this);
        layout->addWidget(item);
        _entries.append(item);
    }
    layout->addStretch();
}

void SettingSideMenu::setSelectedIndex(int index) {
    _selected = index;
    // The cast holds because the constructor puts nothing but MenuItem objects into _entries.
    for (int i = 0; i < _entries.size(); ++i)
        static_cast<MenuItem*>(_entries[i])->setMarked(i == index);
}

void SettingSideMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::card);
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
}
