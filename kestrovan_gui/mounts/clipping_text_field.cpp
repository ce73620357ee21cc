/*
 * Keeps one text in two stacked views: a framed, shortened label and an edit field. The edit field
 * holds the text; each change of it is copied to the label, rechecked if a check has already run,
 * and then announced through textChanged. The event filter watches the frame and the edit field
 * and calls setClipped() to swap the views as the focus comes and goes. Validation errors are kept
 * here and drawn by showError() on the clipped view, while the editor draws its own.
 */
#include "mounts/clipping_text_field.h"

#include "mounts/elided_label.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

// In pixels, the natural width given to the editor.
constexpr double kEditWidth = 170;

// The selector names the frame's object name, so the background and the bottom border do not
// spread to the label inside it.
QString frameStyle(bool invalid) {
    return QStringLiteral(
               "#clipping-frame { background: #F2F2F2; border: none; "
               "border-bottom: 2px solid %1; }")
        .arg(invalid ? QStringLiteral("#C7162B") : QStringLiteral("black"));
}

}  // namespace

ClippingTextField::ClippingTextField(TextValidator validator, QWidget* parent)
    : QWidget(parent), m_validator(std::move(validator)) {
    setObjectName(QStringLiteral("clipping-text-field"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto* clippedPage = new QWidget(this);
    auto* clippedColumn = new QVBoxLayout(clippedPage);
    clippedColumn->setContentsMargins(0, 0, 0, 0);
    clippedColumn->setSpacing(4);
    m_frame = new QWidget(clippedPage);
    m_frame->setObjectName(QStringLiteral("clipping-frame"));
    // Makes the style sheet paint this plain widget's background and border.
    m_frame->setAttribute(Qt::WA_StyledBackground);
    m_frame->setStyleSheet(frameStyle(false));
    // A plain QWidget takes no focus by default; without this policy tabbing would pass the frame
    // by and the filter would see no FocusIn.
    m_frame->setFocusPolicy(Qt::StrongFocus);
    m_frame->setCursor(Qt::IBeamCursor);
    auto* frameRow = new QHBoxLayout(m_frame);
    frameRow->setContentsMargins(8, 4, 8, 4);
    m_view = new ElidedLabel(QString(), m_frame);
    m_view->setObjectName(QStringLiteral("clipping-view"));
    m_view->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    QFont font = m_view->font();
    font.setPixelSize(16);
    m_view->setFont(font);
    // With the 4 pixels of margin above and below, the frame asks for at least 38 pixels of
    // height.
    m_view->setMinimumHeight(30);
    frameRow->addWidget(m_view);
    clippedColumn->addWidget(m_frame);
    m_error = new QLabel(clippedPage);
    m_error->setObjectName(QStringLiteral("clipping-error"));
    m_error->setStyleSheet(QStringLiteral("color: #C7162B;"));
    QFont errorFont = m_error->font();
    errorFont.setPixelSize(12);
    m_error->setFont(errorFont);
    m_error->hide();
    clippedColumn->addWidget(m_error);
    clippedColumn->addStretch(1);
    m_stack->addWidget(clippedPage);

    SpecInput::Fields fields;
    // Copied and not moved, because validate() goes on calling m_validator itself.
    fields.validator = m_validator;
    fields.width = kEditWidth;
    m_editor = new SpecInput(std::move(fields), this);
    // The edit view takes the place of the clipped view, so it is as wide: 170 is only
    // its natural width.
    m_editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_stack->addWidget(m_editor);
    m_frame->installEventFilter(this);
    m_editor->field()->installEventFilter(this);

    connect(m_editor->field(), &QLineEdit::textChanged, this, [this](const QString& text) {
        m_view->setFullText(text);
        // No error appears while the user types for the first time; after the first validate()
        // each change is checked again. It runs before the signal, so listeners that ask for
        // errorText() get the one for the new text.
        if (m_validated) validate();
        Q_EMIT textChanged(text);
    });
}

QString ClippingTextField::text() const { return m_editor->text(); }

void ClippingTextField::setText(const QString& text) { m_editor->setText(text); }

// Returns true when there is no error, which is also the case without a validator. The editor is
// checked only while it is up; if it is clipped now, setClipped() checks it when it is next shown.
bool ClippingTextField::validate() {
    m_validated = true;
    m_errorText = m_validator ? m_validator(text()) : std::nullopt;
    if (!m_clipped) m_editor->validate();
    showError();
    return !m_errorText;
}

std::optional<QString> ClippingTextField::errorText() const { return m_errorText; }

// Safe to call in either view: it only updates the clipped page, and an absent error clears the
// text, hides the line and turns the border black.
void ClippingTextField::showError() {
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    m_frame->setStyleSheet(frameStyle(m_errorText.has_value()));
}

void ClippingTextField::setClipped(bool clipped) {
    if (m_clipped == clipped) return;
    // Set before the pages are switched, so that a focus event raised by the switch finds the new
    // state and returns above.
    m_clipped = clipped;
    if (clipped) {
        m_stack->setCurrentIndex(0);
        showError();
        return;
    }
    if (m_validated) m_editor->validate();
    m_stack->setCurrentWidget(m_editor);
    // The editor is clipped again only when its field loses the focus, so the field must first be
    // given it.
    m_editor->field()->setFocus(Qt::OtherFocusReason);
}

// Watches without consuming: the base class's result is returned, so the frame and the field still
// handle their events.
bool ClippingTextField::eventFilter(QObject* watched, QEvent* event) {
    // Focus that a window hands its first widget when it activates is not the user's.
    const auto movedHere = [event] {
        // The cast holds only for focus events; the caller tests for FocusIn first.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    };
    if (watched == m_frame && (event->type() == QEvent::MouseButtonPress ||
                               (event->type() == QEvent::FocusIn && movedHere()))) {
        setClipped(false);
    } else if (watched == m_editor->field() && event->type() == QEvent::FocusOut) {
        // A context menu or another window taking the focus is not leaving the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            setClipped(true);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrovan
