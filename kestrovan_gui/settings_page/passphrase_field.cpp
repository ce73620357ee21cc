/*
 * Decides when an empty-looking editor still has something to save. Text changes arrive by signal
 * and focus changes through an event filter, and both end in scheduleCheck, which starts one timer
 * per event. When a timer fires it reads the editor, switches the row's buttons and removes itself
 * from m_checks. Save and discard both clear the editor, and clearing typed text starts another
 * check, so the buttons follow without being set directly.
 */
#include "settings_page/passphrase_field.h"

#include "common/clock.h"
#include "settings_page/setting_field.h"

#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace kestrovan {

namespace {
constexpr std::chrono::milliseconds kCheckDelay{100};
}  // namespace

PassphraseField::PassphraseField(bool passphraseSet, std::function<void(const QString&)> onSave,
                                 QWidget* parent)
    : QWidget(parent), m_passphraseSet(passphraseSet), m_onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("passphrase-field"));
    m_edit = new QLineEdit;
    m_edit->setObjectName(QStringLiteral("passphrase"));
    m_edit->setEchoMode(QLineEdit::Password);
    // U+2022 "•" for every character.
    m_edit->setStyleSheet(QStringLiteral(
        "QLineEdit { font-size: 16px; min-height: 30px; lineedit-password-character: 8226; }"));
    m_row = new SettingField(
        QStringLiteral("Authentication passphrase"),
        [this] {
            // Taken before the callback runs, so clearing the editor afterwards cannot affect what
            // is sent.
            const QString text = m_edit->text();
            if (m_onSave) m_onSave(text);
            m_edit->clear();
        },
        [this] { m_edit->clear(); }, m_edit, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_row);
    connect(m_edit, &QLineEdit::textChanged, this, &PassphraseField::scheduleCheck);
    m_edit->installEventFilter(this);
}

PassphraseField::~PassphraseField() = default;

// Starts no check of its own: the buttons follow the new flag when the next text or focus change
// is checked.
void PassphraseField::setPassphraseSet(bool set) { m_passphraseSet = set; }

bool PassphraseField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        scheduleCheck();
    return QWidget::eventFilter(watched, event);
}

void PassphraseField::scheduleCheck() {
    std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
    ClockTimer* check = timer.get();
    connect(check, &ClockTimer::timeout, this, [this, check] {
        // With a passphrase set, focus in an empty editor gives true; once focus leaves, the later
        // check gives false unless text was typed.
        const bool changed = (m_edit->hasFocus() && m_passphraseSet) || !m_edit->text().isEmpty();
        m_row->setChanged(changed);
        // The timer is the sender: it goes once its signal is done.
        const auto done = std::find_if(m_checks.begin(), m_checks.end(),
                                       [check](const auto& each) { return each.get() == check; });
        if (done == m_checks.end()) return;
        // Ownership leaves the unique_ptr first, so the erase destroys only an empty pointer and
        // the timer lives until its signal has returned.
        done->release()->deleteLater();
        m_checks.erase(done);
    });
    timer->start(kCheckDelay, false);
    // Moving the pointer changes the owner, not the timer's address, so `check` still finds it
    // even when the vector grows.
    m_checks.push_back(std::move(timer));
}

}  // namespace kestrovan
