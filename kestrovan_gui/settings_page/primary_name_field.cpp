/*
 * Keeps a name editor, its error label and its save and discard buttons in step with one stored
 * name. A user's edit is first filtered by edited, while any change of the text, typed or set by
 * code, reaches textChanged, which compares it with m_stored and runs the name rules. Saving hands
 * a valid name to the callback but leaves m_stored alone; the row counts as unchanged once
 * setStored brings the new value or the text again equals the old one.
 */
#include "settings_page/primary_name_field.h"

#include "launch/launch_rules.h"
#include "settings_page/setting_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

// Digits are compared by range, so digits of other scripts are refused, which QChar::isDigit would
// let through.
bool isNameCharacter(QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-'; }

}  // namespace

// The order matters: the empty case returns before front() and back() need a character. "-" breaks
// the first-letter rule, "a" the length rule and "a-" the last-character rule, while "a--b"
// passes.
std::optional<QString> primaryNameError(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    if (!isAsciiLetter(name.front())) return QStringLiteral("Name must start with a letter");
    if (name.size() < 2) return QStringLiteral("Name must be at least 2 characters");
    if (name.back() == u'-') return QStringLiteral("Name must end in digit or letter");
    return std::nullopt;
}

PrimaryNameField::PrimaryNameField(QString stored, std::function<void(const QString&)> onSave,
                                   QWidget* parent)
    : QWidget(parent), m_stored(std::move(stored)), m_onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("primary-name-field"));
    auto* control = new QWidget;
    auto* column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_edit = new QLineEdit(m_stored, control);
    m_edit->setObjectName(QStringLiteral("primary-name"));
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { font-size: 16px; min-height: 30px; }"
                       "QLineEdit[invalid=\"true\"] { border-bottom-color: #C7162B; }"));
    column->addWidget(m_edit);
    m_error = new QLabel(control);
    m_error->setObjectName(QStringLiteral("primary-name-error"));
    m_error->setStyleSheet(QStringLiteral("color: #C7162B; font-size: 12px;"));
    m_error->hide();
    column->addWidget(m_error);

    m_row = new SettingField(
        QStringLiteral("Primary instance name"),
        [this] {
            // An invalid name stops here with its message shown, and the callback is not run.
            if (check() && m_onSave) m_onSave(m_edit->text());
        },
        [this] {
            m_edit->setText(m_stored);
            // setText emits nothing when the text is already the stored name, so the rules are run
            // explicitly.
            check();
        },
        control, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_row);
    // Connected after m_row and m_error exist, since the handlers use both. textEdited comes only
    // from the user, so the setText inside edited does not call it again.
    connect(m_edit, &QLineEdit::textEdited, this, &PrimaryNameField::edited);
    connect(m_edit, &QLineEdit::textChanged, this, &PrimaryNameField::textChanged);
}

void PrimaryNameField::edited(const QString& text) {
    // Other characters, typed or pasted, are dropped where they landed.
    QString kept;
    // Each character dropped before the cursor moves it one to the left. Pasting "a_b" leaves the
    // cursor at 3; "_" at index 1 is dropped, so the text becomes "ab" and the cursor 2.
    int cursor = m_edit->cursorPosition();
    for (int i = 0; i < text.size(); ++i) {
        if (isNameCharacter(text[i]))
            kept.append(text[i]);
        else if (i < m_edit->cursorPosition())
            --cursor;
    }
    // Leaves valid input untouched, because setText would move the cursor and clear the undo
    // history.
    if (kept == text) return;
    m_edit->setText(kept);
    m_edit->setCursorPosition(cursor);
}

void PrimaryNameField::textChanged() {
    m_row->setChanged(m_edit->text() != m_stored);
    check();
}

bool PrimaryNameField::check() {
    const std::optional<QString> error = primaryNameError(m_edit->text());
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_edit->setProperty("invalid", error.has_value());
    // Qt does not re-evaluate a property selector when the property changes; setting the same
    // style sheet again makes the [invalid="true"] rule apply or lapse.
    m_edit->setStyleSheet(m_edit->styleSheet());
    return !error;
}

// m_stored changes first because setText may run textChanged, which compares against it. The last
// two calls cover a text that already equals the new name, where no signal comes.
void PrimaryNameField::setStored(const QString& stored) {
    m_stored = stored;
    m_edit->setText(stored);
    m_row->setChanged(false);
    check();
}

std::optional<QString> PrimaryNameField::errorText() const {
    // isHidden tells whether the label itself was hidden; isVisible would also be false while the
    // page is not on screen.
    if (m_error->isHidden()) return std::nullopt;
    return m_error->text();
}

}  // namespace kestrovan
