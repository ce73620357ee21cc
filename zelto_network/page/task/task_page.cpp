/*
 * Sets the two node cards side by side in the centre, with a note below them at the right.
 * Settings requests from both cards' controllers leave through this page's own signal, so a
 * listener needs one connection for both.
 */
#include "page/task/task_page.h"

#include "l10n/translation.h"
#include "page/task/pcdn_controller.h"
#include "page/task/pcdn_page.h"
#include "page/task/storage_controller.h"
#include "page/task/storage_page.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

TaskPage::TaskPage(QWidget* parent)
    : QWidget(parent), _storage(new StoragePage), _pcdn(new PcdnPage), _requirements(new QLabel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 32, 0, 32);
    column->setSpacing(0);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(22);
    cards->addStretch();
    cards->addWidget(_storage, 0, Qt::AlignTop);
    cards->addWidget(_pcdn, 0, Qt::AlignTop);
    cards->addStretch();
    column->addLayout(cards);
    // Pushes the note down to the bottom margin when the window is taller than the cards.
    column->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    AppTextStyles::textStyle12gray.applyTo(_requirements);
    bottom->addWidget(_requirements);
    bottom->addSpacing(18);
    column->addLayout(bottom);

    // Signal joined to signal: the tab number passes through unchanged.
    connect(&_storage->controller(), &StorageController::settingsRequested, this,
            &TaskPage::settingsRequested);
    connect(&_pcdn->controller(), &PCDNController::settingsRequested, this,
            &TaskPage::settingsRequested);
    connect(&Translation::instance(), &Translation::localeChanged, this, &TaskPage::retranslate);
    // The label has no text until this first call; later ones come from a language change.
    retranslate();
}

void TaskPage::paintEvent(QPaintEvent*) {
    // The temporary painter ends with this statement, as it must before painting returns.
    QPainter(this).fillRect(rect(), AppColors::darkBackground);
}

void TaskPage::retranslate() {
    _requirements->setText(l10n::text(QStringLiteral("task_requirements_note")));
}
