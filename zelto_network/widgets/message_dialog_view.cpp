/*
 * Shows a modal message card over its host window and delivers the user's choice to the coroutine
 * waiting on the shared DialogCompletion. The constructor builds the whole card but keeps it
 * hidden. The first show lays the card out, grabs it into a pixmap and animates that picture; the
 * live widgets replace it when the animation finishes. The buttons end the dialog through
 * finish(), and a view destroyed without it reports noChoice from the destructor, with _finished
 * keeping the two paths from both reporting.
 */
#include "widgets/message_dialog_view.h"

#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/app_images.h"
#include "widgets/clock_animation.h"
#include "widgets/close_cross_button.h"
#include "widgets/message_dialog.h"
#include "widgets/pill_button.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int kDialogPadding = 24;
constexpr int kDialogGap = 24;
constexpr int kButtonHeight = 45;
// Black at alpha 0x8A, which is 138 of 255 or about 54%.
const QColor kBarrier(0, 0, 0, 0x8A);

// The card's own painted background.
class DialogCard : public QWidget {
public:
    DialogCard(qreal radius, QWidget* parent) : QWidget(parent), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::card);
        painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
    }

private:
    qreal _radius;
};

// The plain container of the `image` kind's picture.
class ImageIcon : public QWidget {
public:
    ImageIcon(QWidget* picture, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (picture) layout->addWidget(picture, 0, Qt::AlignCenter);
    }
};

// Plain text by default, so markup in a caller's string shows literally; buildCard() switches the
// message label to rich text afterwards.
QLabel* makeLabel(const QString& text, const TextStyle& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    style.applyTo(label);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Soft shade under the card, like a material elevation of 8.
void paintElevation(QPainter& painter, const QRectF& card, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Eight translucent layers overlap, so the shade is densest beside the card and fades
    // outwards. Each layer is shifted 4 px down: the largest (i = 8) reaches 8 px past the sides,
    // 4 px above the card and 12 px below it.
    for (int i = 8; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 10));
        const QRectF r = card.adjusted(-i, -i + 4, i, i + 4);
        painter.drawRoundedRect(r, radius + i, radius + i);
    }
    painter.restore();
}

}  // namespace

void DialogCompletion::complete(DialogChoice choice) {
    // The first choice stands; later calls change nothing.
    if (_choice) return;
    _choice = choice;
    // With nobody waiting yet, storing the choice is enough: a later co_await finds isDone() true
    // and does not suspend.
    if (!_waiter) return;
    // Resumed from the event loop, never from inside the button's click or a destructor.
    QTimer::singleShot(0, qApp, [waiter = std::exchange(_waiter, {})] { waiter.resume(); });
}

MessageDialogView::MessageDialogView(MessageDialogConfig config, quint64 token,
                                     std::shared_ptr<DialogCompletion> completion, QWidget* host)
    : ModalBarrier(host, kBarrier),
      _config(std::move(config)),
      _token(token),
      _completion(std::move(completion)) {
    setObjectName(QStringLiteral("MessageDialogView"));
    _card = buildCard();
    // An explicit hide keeps the card from appearing along with this view; until the entrance
    // ends, only its picture is painted.
    _card->hide();
    _entrance = new ClockAnimation(this);
    connect(_entrance, &ClockAnimation::stepped, this, [this] { update(); });
    // Swaps the animated picture for the live card. The picture is dropped because it is not
    // painted again once the animation has stopped.
    connect(_entrance, &ClockAnimation::finished, this, [this] {
        _cardPicture = {};
        _card->show();
        if (_confirm) _confirm->setFocus();
        update();
    });
}

MessageDialogView::~MessageDialogView() {
    // Destroyed with its window: the route ends all the same and the caller resumes.
    if (!_finished) {
        _finished = true;
        MessageDialog::viewEnded(_token);
        _completion->complete(DialogChoice::noChoice);
    }
}

QAbstractButton* MessageDialogView::confirmButton() const { return _confirm; }
QAbstractButton* MessageDialogView::cancelButton() const { return _cancel; }
QAbstractButton* MessageDialogView::closeButton() const { return _close; }
bool MessageDialogView::isEntering() const { return _entrance->isRunning(); }

QWidget* MessageDialogView::buildPicture(QWidget* parent) {
    auto pictureLabel = [parent](const QString& name, int width) {
        auto* label = new QLabel(parent);
        label->setPixmap(AppImages::pixmap(name, width, parent->devicePixelRatioF()));
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    switch (_config.iconType) {
        case DialogIconType::warning:
            return pictureLabel(QStringLiteral("ic_logo2"), 100);
        case DialogIconType::info:
            return pictureLabel(QStringLiteral("ic_logo2"), 72);
        case DialogIconType::error:
            return pictureLabel(QStringLiteral("dialog_error"), 100);
        case DialogIconType::success:
            return pictureLabel(QStringLiteral("dialog_success"), 100);
        case DialogIconType::image: {
            // The container is created empty because the factory needs it as the parent of the
            // picture it makes. Without a factory the container stays empty.
            auto* icon = new ImageIcon(nullptr, parent);
            if (_config.iconWidget) icon->layout()->addWidget(_config.iconWidget(icon));
            return icon;
        }
        case DialogIconType::none:
            return nullptr;
    }
    return nullptr;
}

QWidget* MessageDialogView::buildCard() {
    auto* card = new DialogCard(_config.radius, this);
    card->setObjectName(QStringLiteral("MessageDialogCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding);
    column->setSpacing(0);

    TextStyle titleStyle = AppTextStyles::textStyle15.withWeight(700);

    if (_config.showClose) {
        // An empty line in the title's style keeps the cross clear of the picture.
        auto* spacer = new QWidget(card);
        spacer->setFixedHeight(QFontMetrics(titleStyle.font()).height() + 10);
        column->addWidget(spacer);
        // The cross is in no layout; placeCard() puts it in the corner by hand, and the spacer
        // above reserves the room for it.
        auto* cross = new CloseCrossButton(20, 8, AppColors::withOpacity(Qt::white, 0.3), card);
        cross->setObjectName(QStringLiteral("MessageDialogClose"));
        _close = cross;
        connect(cross, &QAbstractButton::clicked, this, [this] {
            // Copied before finish() schedules this view for deletion, so the call below does not
            // depend on _config. Unlike onConfirm, the callback runs once the dialog has been
            // reported as ended and hidden.
            auto onClose = _config.onClose;
            finish(DialogChoice::close);
            if (onClose) onClose();
        });
    }

    if (QWidget* picture = buildPicture(card)) column->addWidget(picture, 0, Qt::AlignHCenter);
    // Above the title with or without a picture: a dialog of no picture keeps it too.
    column->addSpacing(kDialogGap);

    _title = makeLabel(_config.translatedTitle(), titleStyle, card);
    column->addWidget(_title);
    column->addSpacing(kDialogGap);

    // Rich text for the 1.5 line height; the message itself is escaped.
    _message = makeLabel(
        {}, AppTextStyles::textStyle13.withColor(AppColors::withOpacity(Qt::white, 0.7)), card);
    _message->setTextFormat(Qt::RichText);
    // Escaping comes before the line breaks are replaced; in the other order the inserted break
    // tags would be escaped too and show as text. The message goes in through a single arg() call,
    // so a "%1" inside it stays as typed.
    _message->setText(QStringLiteral("<div style=\"line-height:150%\">%1</div>")
                          .arg(_config.translatedMessage().toHtmlEscaped().replace(
                              QLatin1Char('\n'), QStringLiteral("<br>"))));
    column->addWidget(_message);
    column->addSpacing(kDialogGap);

    if (!_config.extraContent.isEmpty()) {
        for (const ViewFactory& make : _config.extraContent) {
            // An empty factory, or one that returns null, is skipped; the gap after the list is
            // added once whenever the list itself is not empty.
            if (QWidget* view = make ? make(card) : nullptr) column->addWidget(view);
        }
        column->addSpacing(kDialogGap);
    }

    // A configured width gives a fixed, centred button; otherwise the button fills the column.
    auto addButton = [&](PillButton* button) {
        button->setFixedHeight(kButtonHeight);
        if (_config.buttonWidth) {
            button->setFixedWidth(*_config.buttonWidth);
            column->addWidget(button, 0, Qt::AlignHCenter);
        } else {
            column->addWidget(button);
        }
    };

    _confirm = new PillButton(
        _config.translatedButtonText(),
        PillButtonStyle::accentFill(AppTextStyles::textStyle13black.withWeight(700)), card);
    _confirm->setObjectName(QStringLiteral("MessageDialogConfirm"));
    addButton(_confirm);
    connect(_confirm, &QAbstractButton::clicked, this, [this] {
        // The action starts while this dialog is still open.
        if (_config.onConfirm) _config.onConfirm();
        // If the action has already ended the dialog through finish(), this call does nothing and
        // the earlier choice stands.
        finish(DialogChoice::confirm);
    });

    // The cancel button exists only when there is a text for it; otherwise _cancel stays null and
    // cancelButton() returns null.
    if (const auto cancelText = _config.translatedCancelButtonText()) {
        PillButtonStyle cancelStyle;
        cancelStyle.borderColor = AppColors::withOpacity(Qt::white, 0.8);
        cancelStyle.borderWidth = 0.5;
        // A caller's style replaces the default border settings as a whole. The label style is set
        // after it, so a label inside cancelButtonStyle has no effect; cancelTextStyle is the way
        // to change it.
        if (_config.cancelButtonStyle) cancelStyle = *_config.cancelButtonStyle;
        cancelStyle.label =
            _config.cancelTextStyle ? *_config.cancelTextStyle : AppTextStyles::textStyle12white;
        _cancel = new PillButton(*cancelText, cancelStyle, card);
        _cancel->setObjectName(QStringLiteral("MessageDialogCancel"));
        column->addSpacing(16);
        addButton(_cancel);
        connect(_cancel, &QAbstractButton::clicked, this, [this] {
            auto onCancel = _config.onCancel;
            finish(DialogChoice::cancel);
            if (onCancel) onCancel();
        });
    }

    if (_config.footer) {
        if (QWidget* footer = _config.footer(card)) column->addWidget(footer);
    }
    return card;
}

void MessageDialogView::placeCard() {
    // At most 90% of the host's width: a configured 420 becomes 360 in a host 400 wide, and stays
    // 420 in one 1000 wide.
    const int width = qMin(_config.width, static_cast<int>(host()->width() * 0.9));
    // The width is fixed first because the labels wrap, so the height the layout needs depends on
    // it. A configured height takes the place of the computed one.
    _card->setFixedWidth(width);
    _card->layout()->activate();
    const int height = _config.height.value_or(_card->layout()->totalHeightForWidth(width));
    _card->setFixedHeight(height);
    _card->move((this->width() - width) / 2, (this->height() - height) / 2);
    // Puts the cross's right edge and top 14 px inside the card: with a card 400 wide, the right
    // edge is at 386.
    if (_close) _close->move(width - kDialogPadding + 10 - _close->width(), kDialogPadding - 10);
}

void MessageDialogView::showEvent(QShowEvent* event) {
    ModalBarrier::showEvent(event);
    // Starts the entrance once: a show event that comes during the animation, after it or after
    // finish() must not replay it.
    if (_cardPicture.isNull() && !_card->isVisible() && !_entrance->isRunning() && !_finished) {
        // Placement comes before the grab, since the picture is taken at the card's current size.
        placeCard();
        _cardPicture = _card->grab();
        _entrance->start(300ms);
    }
}

void MessageDialogView::resizeEvent(QResizeEvent* event) {
    ModalBarrier::resizeEvent(event);
    placeCard();
}

void MessageDialogView::keyPressEvent(QKeyEvent* event) {
    // Neither escape nor back closes the dialog; only its buttons do.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // Accepting the key keeps it from passing on to the parent widget.
        event->accept();
        return;
    }
    ModalBarrier::keyPressEvent(event);
}

void MessageDialogView::paintEvent(QPaintEvent* event) {
    ModalBarrier::paintEvent(event);
    QPainter painter(this);
    const QRectF cardRect(_card->geometry());
    // Outside the entrance the card paints itself as a child widget, so only the shade around it
    // is drawn here, and nothing while the card is hidden.
    if (!_entrance->isRunning()) {
        if (_card->isVisible()) paintElevation(painter, cardRect, _config.radius);
        return;
    }
    const qreal t = _entrance->progress();
    const qreal opacity = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
    // Grows from 0.8 to 1.0. OutBack overshoots its end value, so the card swells slightly beyond
    // full size before it settles.
    const qreal scale = 0.8 + 0.2 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(t);
    painter.setOpacity(opacity);
    // Moves the origin to the card's centre and back, so that the scaling happens around the
    // centre and not the window's corner.
    painter.translate(cardRect.center());
    painter.scale(scale, scale);
    painter.translate(-cardRect.center());
    paintElevation(painter, cardRect, _config.radius);
    painter.drawPixmap(cardRect.topLeft(), _cardPicture);
}

void MessageDialogView::finish(DialogChoice choice) {
    if (_finished) return;
    // Set before anything else, so that a call coming back in from the steps below, or the
    // destructor later, does not end the dialog twice. Completing before hide() is fine because
    // the waiter resumes from the event loop. Deletion is deferred because this usually runs
    // inside a click of a button the view owns.
    _finished = true;
    MessageDialog::viewEnded(_token);
    _completion->complete(choice);
    hide();
    deleteLater();
}
