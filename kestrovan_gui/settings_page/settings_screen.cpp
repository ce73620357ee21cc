/*
 * Lays out the title above a scroll area and creates the three sections inside it. The title stays
 * in place because only the content widget scrolls. All sections get the same container and work
 * with it on their own; the screen passes nothing between them and keeps pointers just for its
 * accessors.
 */
#include "settings_page/settings_screen.h"

#include "controls/divider.h"
#include "settings_page/general_settings.h"
#include "settings_page/usage_settings.h"
#include "settings_page/virtualization_settings.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

constexpr int kColumnWidth = 800;

}  // namespace

// The container is passed on by reference and sections keep that reference, so it must outlive the
// screen.
SettingsScreen::SettingsScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings-screen"));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    // No bottom margin here, so the scroll area reaches the lower edge; the 24 pixels of space at
    // the end belong to the scrolled content.
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(32);
    auto* title = new QLabel(QStringLiteral("Settings"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(37);
    title->setFont(titleFont);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width while the column keeps its own. In a viewport
    // 936 wide, the 800 pixel column stays at the left and the stretch after it takes 136.
    scroll->setWidgetResizable(true);
    // A viewport narrower than the column cuts its right side off without offering a bar.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settings-content"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 24);
    auto* columnHolder = new QWidget(content);
    columnHolder->setFixedWidth(kColumnWidth);
    auto* column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_general = new GeneralSettings(container, columnHolder);
    column->addWidget(m_general);
    column->addWidget(divider(columnHolder));
    m_usage = new UsageSettings(container, columnHolder);
    column->addWidget(m_usage);
    column->addWidget(divider(columnHolder));
    m_virtualization = new VirtualizationSettings(container, columnHolder);
    column->addWidget(m_virtualization);
    // Takes up spare height, so the sections stay together at the top.
    column->addStretch(1);
    row->addWidget(columnHolder, 0, Qt::AlignTop);
    row->addStretch(1);
    // The scroll area becomes the content's owner, which is why the content is made without a
    // parent.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

}  // namespace kestrovan
