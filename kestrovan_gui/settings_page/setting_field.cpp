/*
 * Builds a settings row around a control made by the caller and takes over that control. Clicks on
 * the two mark buttons go straight to the caller's callbacks; the row neither reads the control
 * nor decides whether it has changed. The caller reports that through setChanged, also after a
 * save or discard, since a click alone leaves the buttons showing.
 */
#include "settings_page/setting_field.h"

#include "shell/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace kestrovan {

namespace {

// The colour is put into the style sheet as text, so it must be in a form Qt style sheets accept,
// such as the "#rrggbb" of QColor::name().
QToolButton* markButton(const QString& mark, const QString& colour, const QString& tip,
                        const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(mark);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    button->setStyleSheet(
        QStringLiteral(
            "QToolButton { color: %1; font-size: 20px; font-weight: bold; border: none; }"
            "QToolButton:hover { background: #EDEDED; }")
            .arg(colour));
    return button;
}

}  // namespace

QLabel* settingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

SettingField::SettingField(const QString& label, std::function<void()> onSave,
                           std::function<void()> onDiscard, QWidget* control, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(settingLabel(label, this), 1);
    m_save = markButton(QStringLiteral("\u2713"), kThemeGreen.name(), QStringLiteral("Save"),
                        "setting-save", this);
    m_discard = markButton(QStringLiteral("\u2715"), kThemeRed.name(), QStringLiteral("Discard"),
                           "setting-discard", this);
    // The callbacks are called without a test, so both must hold a function: an empty
    // std::function would throw on the click.
    connect(m_save, &QToolButton::clicked, this, [onSave = std::move(onSave)] { onSave(); });
    connect(m_discard, &QToolButton::clicked, this,
            [onDiscard = std::move(onDiscard)] { onDiscard(); });
    // Top alignment keeps the marks beside the first line when the control grows, as when an error
    // message appears under an editor.
    row->addWidget(m_save, 0, Qt::AlignTop);
    row->addWidget(m_discard, 0, Qt::AlignTop);
    // The row becomes the parent and so the owner; the control may arrive without a parent.
    control->setParent(this);
    control->setFixedWidth(kControlWidth);
    row->addWidget(control, 0, Qt::AlignTop);
    setChanged(false);
}

// Hidden buttons take no room in the layout, so the label gets their width while nothing is
// changed.
void SettingField::setChanged(bool changed) {
    m_changed = changed;
    m_save->setVisible(changed);
    m_discard->setVisible(changed);
}

}  // namespace kestrovan
