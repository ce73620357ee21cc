/*
 * Arranges a tile's labels in a grid of two by two cells and fills them from the look it is given.
 * showLook stores that look, and the badge's tap handler reads it later to choose between start
 * and stop, so a tap follows the look shown last. The badge sits in a slot of its own, where
 * setBadgeHint can wrap it in a bubble or put it back bare without touching the grid.
 */
#include "page/home/node_tile.h"

#include "l10n/translation.h"
#include "page/home/tap_target.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/app_images.h"
#include "widgets/loading_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using DeviceStatusRules::Tone;

namespace {

TextStyle toneStyle(Tone tone) {
    const TextStyle base = AppTextStyles::textStyle12.withSize(13);
    switch (tone) {
        case Tone::boldWhite:
            return base.withColor(Qt::white).withWeight(700);
        case Tone::accent:
            return base.withColor(AppColors::accent);
        case Tone::red:
            return base.withColor(QColor(0xFF, 0x4D, 0x4F));
        case Tone::none:
            break;
    }
    // Reached for `none`, which differs from `boldWhite` in weight but not in colour.
    return base.withColor(Qt::white);
}

}  // namespace

NodeTile::NodeTile(std::function<void(bool)> onBadgeTap, QWidget* parent)
    : RoundedPanel(parent),
      _onBadgeTap(std::move(onBadgeTap)),
      _icon(new QLabel(this)),
      _statusText(new QLabel(this)),
      _spinner(new LoadingWidget(5, 2, this)),
      _label(new QLabel(this)),
      _badge(new QLabel(this)),
      _badgeSlot(new QWidget(this)) {
    setFixedSize(kWidth, kHeight);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 14, 14);
    grid->addWidget(_icon, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(_statusText, 0, 1, Qt::AlignRight | Qt::AlignTop);
    // Shares its cell with the status text; showLook makes at most one of the two visible.
    grid->addWidget(_spinner, 0, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(_label, 1, 0, Qt::AlignLeft | Qt::AlignBottom);
    auto* slot = new QVBoxLayout(_badgeSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->addWidget(_badge);
    grid->addWidget(_badgeSlot, 1, 1, Qt::AlignRight | Qt::AlignBottom);
    AppTextStyles::textStyle12.withSize(15).withColor(Qt::white).withWeight(600).applyTo(_label);
    // The lambda reads `_look` at the time of the tap, so one handler serves both directions:
    // badge off passes true, badge on passes false. `_onBadgeTap` must hold a callable, since
    // calling an empty std::function throws.
    TapTarget::install(_badge, [this] { _onBadgeTap(!_look.badgeOn); });
    _spinner->hide();
}

void NodeTile::showLook(const DeviceStatusRules::TileLook& look, const QString& label) {
    _look = look;
    const qreal ratio = devicePixelRatioF();
    _icon->setPixmap(AppImages::pixmap(look.icon, QSize(0, 28), ratio));
    _badge->setPixmap(AppImages::pixmap(look.badgeOn ? QStringLiteral("ic_status_smaill_on")
                                                     : QStringLiteral("ic_status_smaill_off"),
                                        40, ratio));
    _label->setText(label);
    _statusText->setText(look.textKey.isEmpty() ? QString() : l10n::text(look.textKey));
    toneStyle(look.tone).applyTo(_statusText);
    // With neither a spinner nor a text key the cell stays empty.
    _statusText->setVisible(!look.spinner && !look.textKey.isEmpty());
    _spinner->setVisible(look.spinner);
}

void NodeTile::setBadgeHint(std::optional<CustomTooltip::Options> hint) {
    QLayout* slot = _badgeSlot->layout();
    if (!hint) {
        if (!_hint) return;
        // The badge is taken back before the bubble is deleted, because a QObject destroys the
        // children it still has.
        _badge->setParent(_badgeSlot);
        slot->addWidget(_badge);
        _hint->deleteLater();
        _hint = nullptr;
        // Changing a widget's parent hides it, so it has to be shown again.
        _badge->show();
        return;
    }
    if (_hint) {
        // A bubble that already exists just gets the new options, and the badge stays where it is.
        _hint->setOptions(std::move(*hint));
        return;
    }
    _hint = new CustomTooltip(_badge, std::move(*hint), _badgeSlot);
    slot->addWidget(_hint);
    // A child added to a parent that is already visible starts hidden, so the bubble is shown
    // explicitly.
    _hint->show();
}
