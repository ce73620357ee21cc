#include "page/bind/step1.h"

#include "common/exclusive_action.h"
#include "l10n/translation.h"
#include "page/bind/bind_controller.h"
#include "page/bind/bind_widgets.h"
#include "widgets/text_field_style.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

Step1::Step1(BindController& controller, bool editable, QWidget* parent)
    : QWidget(parent), _controller(controller), _input(new QLineEdit) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bind_widgets::label(l10n::text(QStringLiteral("bind_input_email")), 14, 600));
    column->addSpacing(6);
    column->addWidget(bind_widgets::note(l10n::text(QStringLiteral("bind_email_tip"))));
    column->addSpacing(14);
    _input->setPlaceholderText(l10n::text(QStringLiteral("bind_input_email")));
    _input->setFixedHeight(44);
    styleTextField(_input);
    if (!editable) {
        _input->setReadOnly(true);
        // The account may be learned after the step is built (a new status rebuilds the
        // page before the account is stored): the field follows it.
        const auto follow = [this] { _input->setText(_controller.state().email()); };
        follow();
        connect(&controller.state().email, &ObservableBase::changed, this, follow);
    }
    column->addWidget(_input);
    column->addSpacing(24);
    // Once at a time: the button is busy until the code is sent or the step refused.
    auto* sending = new async::ExclusiveAction(QStringLiteral("bind e-mail next"), this);
    const auto next = [this, sending] {
        sending->trigger(
            [this] { return _controller.onCreateEmail(this, _input->text().trimmed()); });
    };
    _next = bind_widgets::accentButton(l10n::text(QStringLiteral("bind_next")), next);
    sending->showOn(_next);
    column->addWidget(_next, 0, Qt::AlignHCenter);
    connect(_input, &QLineEdit::returnPressed, this, next);
}
