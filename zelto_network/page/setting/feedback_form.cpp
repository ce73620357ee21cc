/*
 * Builds one scrolling form for both kinds of feedback and ties it to the controller's state in
 * both directions. What the user types goes into the state, and changes made to the state
 * elsewhere come back into the fields. Picture taps are handed to the controller, which alters the
 * state, and the grid follows the state's signals. The kind matters only when the send button is
 * pressed: a bug report is submitted directly, while a suggestion passes a check and a type dialog
 * first.
 */
#include "page/setting/feedback_form.h"

#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/setting/bug_controller.h"
#include "page/setting/picture_grid.h"
#include "page/setting/suggest_type_dialog.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "utils/async.h"
#include "utils/registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Leaves out the CJK ideographs U+4E00 to U+9FA5 of whatever is typed or pasted and
// keeps every other character.
class NoIdeographs : public QValidator {
public:
    using QValidator::QValidator;

    // Edits the text in place and accepts it, so a paste with some ideographs loses just those
    // instead of being refused as a whole. The cursor moves back by one for each character dropped
    // before it: "a中b" with the cursor at 2 becomes "ab" with the cursor at 1.
    State validate(QString& input, int& pos) const override {
        QString kept;
        kept.reserve(input.size());
        int cursor = pos;
        for (int i = 0; i < input.size(); ++i) {
            const char16_t unit = input.at(i).unicode();
            if (unit >= 0x4E00 && unit <= 0x9FA5) {
                if (i < pos) --cursor;
                continue;
            }
            kept += input.at(i);
        }
        input = kept;
        pos = cursor;
        return Acceptable;
    }
};

// Bare declarations without a selector: each field wraps them in its own, so the line edit and the
// text edit look alike.
const QString kFieldStyle = QStringLiteral(
    "background: #2A2A2A; color: white; border: 1px solid #333333; border-radius: 10px;"
    " font-size: 13px; padding: 6px 12px;");

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppTextStyles::textStyle13.withColor(Qt::white).withWeight(600).applyTo(label);
    return label;
}

}  // namespace

FeedbackForm::FeedbackForm(Kind kind, QWidget* parent)
    : QWidget(parent), _kind(kind), _controller(BugController::find()) {
    BugState& state = _controller.state();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("feedbackFormBody"));
    // The name selector confines the transparent background to the body itself. Without it the
    // rule would be inherited by the labels, fields and button inside.
    body->setStyleSheet(QStringLiteral("#feedbackFormBody { background: transparent; }"));
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    // The 8 pixels on the right keep the fields clear of the vertical scroll bar.
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    _identity = new QLabel(body);
    _identity->setObjectName(QStringLiteral("identityPanel"));
    _identity->setTextFormat(Qt::RichText);
    _identity->setStyleSheet(QStringLiteral(
        "#identityPanel { background: #1E1E1E; border-radius: 12px; padding: 14px 18px;"
        " color: #B4B4B4; font-size: 13px; }"));
    column->addWidget(_identity);
    column->addSpacing(4);

    column->addWidget(fieldLabel(l10n::text("bug_telegram"), body));
    _telegram = new QLineEdit(body);
    _telegram->setFixedHeight(50);
    _telegram->setPlaceholderText(l10n::text("bug_telegramDsc"));
    // The field is the validator's parent and deletes it, since `setValidator` takes no ownership.
    _telegram->setValidator(new NoIdeographs(_telegram));
    _telegram->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(kFieldStyle));
    _telegram->setText(state.telegramInput());
    column->addWidget(_telegram);

    column->addWidget(fieldLabel(l10n::text("bug_questionDsc"), body));
    _description = new QPlainTextEdit(body);
    _description->setFixedHeight(100);
    _description->setPlaceholderText(l10n::text("bug_questionDsc"));
    _description->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(kFieldStyle));
    _description->setPlainText(state.descriptionInput());
    column->addWidget(_description);

    _pictures = new PictureGrid(body);
    _pictures->setPictures(state.pictures);
    column->addSpacing(4);
    column->addWidget(_pictures);
    column->addSpacing(8);

    _send = new QPushButton(l10n::text("submit"), body);
    _send->setObjectName(QStringLiteral("sendButton"));
    _send->setCursor(Qt::PointingHandCursor);
    _send->setFixedSize(238, 45);
    _send->setStyleSheet(AppTheme::accentButtonSheet(22));
    column->addWidget(_send, 0, Qt::AlignHCenter);
    column->addStretch();

    // Connected after the fields were filled from the state, so the initial fill is not written
    // back. Passing `this` as the context ends the connections with the form, and a later change
    // of the state cannot reach deleted fields.
    connect(_telegram, &QLineEdit::textChanged, this,
            [this](const QString& text) { _controller.state().telegramInput.set(text); });
    // Typing sets the state, which signals back here. The comparison stops that round trip:
    // calling `setText` for the same text would throw the cursor to the end in the middle of an
    // edit.
    connect(&state.telegramInput, &ObservableBase::changed, this, [this] {
        const QString& text = _controller.state().telegramInput();
        if (_telegram->text() != text) _telegram->setText(text);
    });
    connect(_description, &QPlainTextEdit::textChanged, this,
            [this] { _controller.state().descriptionInput.set(_description->toPlainText()); });
    // The comparison matters even more here, as `setPlainText` replaces the whole document, loses
    // the cursor and undo history, and emits `textChanged` again.
    connect(&state.descriptionInput, &ObservableBase::changed, this, [this] {
        const QString& text = _controller.state().descriptionInput();
        if (_description->toPlainText() != text) _description->setPlainText(text);
    });
    connect(&state, &BugState::picturesChanged, this,
            [this] { _pictures->setPictures(_controller.state().pictures); });
    // Upload progress touches a single tile and leaves the rest of the grid alone. An index
    // outside the current list is dropped, for instance when the list has become shorter than the
    // index reported.
    connect(&state, &BugState::progressChanged, this, [this](int index) {
        const QList<BugPicture>& tiles = _controller.state().pictures;
        if (index >= 0 && index < tiles.size())
            _pictures->setProgress(index, tiles[index].progress);
    });
    // Picking is asynchronous and nobody awaits it here; the result shows up through
    // `picturesChanged`.
    connect(_pictures, &PictureGrid::tileTapped, this, [this](int index) {
        async::fireAndForget(_controller.pickImage(index, this), QStringLiteral("pickImage"));
    });
    connect(_pictures, &PictureGrid::removeTapped, &_controller, &BugController::onRemovePicker);
    connect(&state.nodeId, &ObservableBase::changed, this, &FeedbackForm::refreshIdentity);
    connect(&state.email, &ObservableBase::changed, this, &FeedbackForm::refreshIdentity);
    connect(_send, &QPushButton::clicked, this, &FeedbackForm::openSend);
    refreshIdentity();
}

// The label shows rich text, so keys and values are escaped; a "<" in a value would otherwise
// start a tag. Both arguments go into one `arg` call, which fills the placeholders in a single
// pass, so a value containing "%2" is shown as it is.
void FeedbackForm::refreshIdentity() {
    const BugState& state = _controller.state();
    const auto line = [](const char* key, const QString& value) {
        return QStringLiteral("%1: <span style=\"color: white;\">%2</span>")
            .arg(l10n::text(key).toHtmlEscaped(), value.toHtmlEscaped());
    };
    _identity->setText(line("bug_nodeId", state.nodeId()) + QStringLiteral("<br><br>") +
                       line("bug_email", state.email()));
}

// The check for a suggestion runs before the dialog, so a form that fails it does not ask for a
// type. The bug report path has no check here and leaves everything to `submitBugReport`.
void FeedbackForm::openSend() {
    if (_kind == Kind::bugReport) {
        async::fireAndForget(_controller.submitBugReport(this), QStringLiteral("submitBugReport"));
        return;
    }
    if (!_controller.onCheck(this)) return;
    const LocaleController* locale = Registry::instance().find<LocaleController>();
    const bool chinese = LocaleController::isChinese(locale);
    const BugState& state = _controller.state();
    // The form can be destroyed while the dialog is open, for example when the tab changes its
    // view. The guarded pointer then turns null and the choice is dropped.
    QPointer<FeedbackForm> self(this);
    SuggestTypeDialog::open(
        this, chinese ? state.typeNamesZh : state.typeNamesEn, chinese, [self](int choice) {
            if (!self) return;
            async::fireAndForget(self->_controller.submitSuggestion(choice, self),
                                 QStringLiteral("submitSuggestion"));
        });
}
