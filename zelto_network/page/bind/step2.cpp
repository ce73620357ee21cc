/*
 * Shows the code entry page and keeps it in step with the wizard's state in both directions.
 * Typing writes a box's text into the state, while changes of the state come back as signals that
 * update the boxes, the status line, the resend button and the focus. Requests go to the
 * controller, which receives this page along with the call. Since signals report only later
 * changes, the constructor also draws the status line and the resend button once itself.
 */
#include "page/bind/step2.h"

#include "common/exclusive_action.h"
#include "l10n/translation.h"
#include "page/bind/bind_controller.h"
#include "page/bind/bind_widgets.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "widgets/text_field_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The resend button: the accent colour while another code may be asked for, a dark ground
// with the countdown otherwise. It has the accent button's smaller size (102 × 41, radius
// 22) but is a button of its own: the accent button has neither a disabled look nor focus,
// and this one must show the countdown disabled and take the keyboard.
class ResendButton : public QAbstractButton {
public:
    // More than half the height of 41, so the ends come out fully rounded.
    static constexpr int kRadius = 22;

    ResendButton() {
        setFixedSize(102, 41);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = isEnabled() ? AppColors::accent : QColor(0x2A, 0x2A, 0x2A);
        if (isDown()) fill = fill.darker(112);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
        // Text and ground follow the same enabled test, so black text stands on the accent colour
        // and grey text on the dark ground.
        const TextStyle style = isEnabled() ? AppTextStyles::textStyle12black.withWeight(600)
                                            : AppTextStyles::textStyle12gray;
        painter.setFont(style.font());
        painter.setPen(style.color);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

Step2::Step2(BindController& controller, bool editable, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    BindPageState& state = controller.state();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bind_widgets::label(l10n::text("bind_verify_email"), 14, 600));
    column->addSpacing(10);

    auto* emailRow = new QHBoxLayout;
    _email = bind_widgets::label(state.email(), 13);
    _email->setWordWrap(false);
    _email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emailRow->addWidget(_email, 1);
    // Otherwise `_change` stays null, so users of changeButton() must allow for null.
    if (editable) {
        _change = bind_widgets::outlinedButton(l10n::text("bind_change"));
        emailRow->addWidget(_change);
        connect(_change, &QAbstractButton::clicked, &_controller, &BindController::onClearStep);
    }
    column->addLayout(emailRow);
    column->addSpacing(8);
    _status = bind_widgets::note(QString());
    column->addWidget(_status);
    column->addSpacing(14);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(9);
    // One validator serves all the boxes. setValidator() takes no ownership, so the page is its
    // parent and keeps it alive as long as they are.
    const auto* digit =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]")), this);
    for (int i = 0; i < BindPageState::kCodeLength; ++i) {
        // Starting from the stored digit brings a partly typed code back when the page is built
        // anew on the same state.
        auto* box = new QLineEdit(state.codeDigits[i]());
        box->setMaxLength(1);
        box->setValidator(digit);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setAlignment(Qt::AlignCenter);
        box->setFixedSize(44, 48);
        styleTextField(box);
        box->setFont(AppTextStyles::textStyle12white.withSize(20).withWeight(600).font());
        boxes->addWidget(box);
        _boxes[static_cast<size_t>(i)] = box;
        // textEdited fires for user input but not for setText(), so a digit written back from the
        // state does not enter onBoxEdited() again.
        connect(box, &QLineEdit::textEdited, this,
                [this, i](const QString& typed) { onBoxEdited(i, typed); });
        // Carries changes made elsewhere, such as clearCode(), into the box. After typing, the
        // state already equals the text, and the comparison skips a setText() that would
        // needlessly reset the cursor and the undo history.
        connect(&state.codeDigits[i], &ObservableBase::changed, box, [box, &state, i] {
            if (box->text() != state.codeDigits[i]()) box->setText(state.codeDigits[i]());
        });
    }
    // The row had no parent until now; adding it to the column makes the page the parent of its
    // boxes.
    column->addLayout(boxes);
    column->addSpacing(16);

    _resend = new ResendButton;
    column->addWidget(_resend, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    // Once at a time: the code goes once per tap, the button busy meanwhile.
    auto* submitting = new async::ExclusiveAction(QStringLiteral("submitVerifyCode"), this);
    _login = bind_widgets::accentButton(l10n::text("bind_login_and_bind"), [this, submitting] {
        submitting->trigger([this] { return _controller.submitVerifyCode(this); });
    });
    submitting->showOn(_login);
    column->addWidget(_login, 0, Qt::AlignHCenter);

    connect(_resend, &QAbstractButton::clicked, this,
            [this] { _controller.resendVerifyCode(this); });
    // The error text is watched as well as the status: whichever of the two is set last, the line
    // ends up showing the current pair.
    connect(&state.codeSendStatus, &ObservableBase::changed, this, &Step2::showSendStatus);
    connect(&state.codeSendError, &ObservableBase::changed, this, &Step2::showSendStatus);
    connect(&state.email, &ObservableBase::changed, this,
            [this, &state] { _email->setText(state.email()); });
    connect(&state.countdown, &ObservableBase::changed, this, &Step2::showResend);
    connect(&state.canResend, &ObservableBase::changed, this, &Step2::showResend);
    connect(&state, &BindPageState::codeFocusRequested, this, &Step2::focusBox);
    showSendStatus();
    showResend();
}

// Works only from the current state and not from the signal that called it, so it may run at any
// time and repeatedly. The error text shows only with status 3; a leftover error stays hidden
// under the other values.
void Step2::showSendStatus() {
    const BindPageState& state = _controller.state();
    switch (state.codeSendStatus()) {
        case 1:
            _status->setText(l10n::text("bind_code_snd"));
            break;
        case 2:
            _status->setText(l10n::text("bind_verify_code_sent"));
            break;
        case 3:
            _status->setText(state.codeSendError());
            break;
        default:
            _status->setText(l10n::text(QString()));
            break;
    }
}

// Serves both canResend and countdown. While resending is barred, a countdown of 42 reads "42 S";
// once it is allowed the number is ignored.
void Step2::showResend() {
    const BindPageState& state = _controller.state();
    const bool can = state.canResend();
    _resend->setEnabled(can);
    _resend->setCursor(can ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _resend->setText(can ? l10n::text("bind_resend")
                         : QString::number(state.countdown()) + QStringLiteral(" S"));
}

void Step2::onBoxEdited(int index, const QString& typed) {
    // The state is written before the focus moves, so whatever reacts to the focus change already
    // finds the new digit there.
    _controller.state().codeDigits[static_cast<size_t>(index)] = typed;
    // Emptying a box steps back to the one before it: clearing box 3 focuses box 2, while box 0
    // keeps the focus.
    if (typed.isEmpty() && index > 0) focusBox(index - 1);
}

void Step2::focusBox(int index) {
    // A negative index takes the focus from a code box only; focus on another widget, such as the
    // resend button, is left alone.
    if (index < 0) {
        for (QLineEdit* box : _boxes)
            if (box->hasFocus()) box->clearFocus();
        return;
    }
    // The index must be below the number of boxes, as this access does not check it.
    _boxes[static_cast<size_t>(index)]->setFocus();
}
