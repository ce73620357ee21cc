/*
 * Draws the navigation column and keeps it in step with SidebarState and the set of instance
 * names. Clicks and pointer moves only write to the state; its signals come back to
 * refreshSelection() and expandedChanged(), which mark the rows and start the width and fade
 * animations. A change of the names runs rebuildInstances(), which adds, drops and reorders
 * instance rows. Rows are found again by object name, "sidebar-entry:" plus the page key, so that
 * name must stay in one form throughout.
 */
#include "shell/sidebar.h"

#include "common/clock.h"
#include "shell/sidebar_state.h"
#include "shell/theme.h"
#include "shells/running_shells.h"
#include "vm_providers.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestrovan {

namespace {

const QColor kSidebarBackground(0x26, 0x26, 0x26);
const QColor kSelectedBackground(0x40, 0x40, 0x40);
constexpr int kEntryHeight = 44;
constexpr int kIconSize = 20;
constexpr int kShellMarkSize = 15;

QFont sidebarFont(int pixelSize) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Light);
    return font;
}

// The logo tile, the maker and product names (shown while expanded) and the pin.
QWidget* buildHeader(QWidget* parent, QWidget*& title, QToolButton*& pin) {
    // The title and the pin are handed back through the reference parameters, since the caller
    // fades the one and wires the other.
    auto* header = new QWidget(parent);
    header->setFixedHeight(64);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 12, 6, 12);
    row->setSpacing(10);
    auto* tile = new QLabel(header);
    tile->setFixedSize(40, 40);
    QPixmap logo(40, 40);
    logo.fill(kThemeOrange);
    {
        // The block ends the painter before the pixmap is handed to the label. The logo is centred
        // in the tile: 8 + 24 + 8 = 40.
        QPainter painter(&logo);
        QSvgRenderer(QStringLiteral(":/kestrovan/assets/kestrovan.svg"))
            .render(&painter, QRectF(8, 8, 24, 24));
    }
    tile->setPixmap(logo);
    row->addWidget(tile);
    title = new QWidget(header);
    auto* lines = new QVBoxLayout(title);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* maker = new QLabel(QStringLiteral("Velthorne"), title);
    maker->setFont(sidebarFont(12));
    auto* product = new QLabel(QStringLiteral("Kestrovan"), title);
    product->setFont(sidebarFont(24));
    for (QLabel* label : {maker, product}) label->setStyleSheet(QStringLiteral("color: white;"));
    lines->addWidget(maker);
    lines->addWidget(product);
    row->addWidget(title, 1);
    pin = new QToolButton(header);
    pin->setObjectName(QStringLiteral("sidebar-pin"));
    pin->setAutoRaise(true);
    pin->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; font-size: 16px; }"));
    row->addWidget(pin);
    return header;
}

}  // namespace

SidebarEntry::SidebarEntry(QString label, QString iconPath, QWidget* parent)
    : QAbstractButton(parent), m_iconPath(std::move(iconPath)) {
    setText(label);
    setFixedHeight(kEntryHeight);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarEntry::setBadge(std::optional<QString> badge) {
    m_badge = std::move(badge);
    update();
}

void SidebarEntry::setSelected(bool selected) {
    m_selected = selected;
    update();
}

// Affects only the place and colour of the badge; the label follows setLabelOpacity() instead.
void SidebarEntry::setExpanded(bool expanded) {
    m_expanded = expanded;
    update();
}

void SidebarEntry::setLabelOpacity(qreal opacity) {
    m_labelOpacity = opacity;
    update();
}

void SidebarEntry::setShellMark(bool shown) {
    m_shellMark = shown;
    update();
}

// The hint stays at the wide width, but the Expanding policy lets the layout shrink a row to the
// narrow one.
QSize SidebarEntry::sizeHint() const { return {kSidebarWideWidth, kEntryHeight}; }

void SidebarEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        painter.fillRect(rect(), kSelectedBackground);
        painter.fillRect(QRect(0, 0, 2, height()), Qt::white);
    } else if (underMouse()) {
        painter.fillRect(rect(), QColor(0x33, 0x33, 0x33));
    }
    // Centred in the narrow width even when expanded, so the icon does not move while the sidebar
    // widens: x = (60 - 20) / 2 = 20, y = (44 - 20) / 2 = 12.
    const QRectF icon((kSidebarNarrowWidth - kIconSize) / 2.0, (height() - kIconSize) / 2.0,
                      kIconSize, kIconSize);
    if (!m_iconPath.isEmpty()) QSvgRenderer(m_iconPath).render(&painter, icon);
    if (m_shellMark)
        QSvgRenderer(QStringLiteral(":/kestrovan/assets/shell.svg"))
            .render(&painter, QRectF(icon.center() - QPointF(kShellMarkSize, kShellMarkSize) / 2.0,
                                     QSizeF(kShellMarkSize, kShellMarkSize)));
    painter.setFont(sidebarFont(14));
    if (m_labelOpacity > 0) {
        // Save and restore confine the opacity to the label; the badge drawn later stays fully
        // opaque.
        painter.save();
        painter.setOpacity(m_labelOpacity);
        painter.setPen(Qt::white);
        // Laid out for the wide sidebar: while the width animates the label is cut by
        // the edge, not shortened to a new "…" on every step.
        const QRect textRect(kSidebarNarrowWidth, 0, kSidebarWideWidth - kSidebarNarrowWidth - 44,
                             height());
        // The text area is 240 - 60 - 44 = 136 pixels wide, from x = 60 to 196, which leaves the
        // right end of the wide row to the badge.
        painter.drawText(
            textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        painter.restore();
    }
    if (!m_badge) return;
    QFont badgeFont = sidebarFont(11);
    badgeFont.setWeight(QFont::Normal);
    painter.setFont(badgeFont);
    // At least 18 wide, so a single digit in the expanded row sits in an 18 by 18 circle; a text
    // 20 pixels wide gives a pill of 28.
    const int badgeWidth = std::max(18, painter.fontMetrics().horizontalAdvance(*m_badge) + 8);
    // Expanded, the badge keeps 14 pixels from the right edge and moves with it during the
    // animation. Collapsed, it overlaps the icon's upper right corner, at x = 40 - 6 = 34 and y =
    // 12 - 8 = 4.
    const QRectF badge =
        m_expanded ? QRectF(width() - badgeWidth - 14, (height() - 18) / 2.0, badgeWidth, 18)
                   : QRectF(icon.right() - 6, icon.top() - 8, badgeWidth, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_expanded ? QColor(0x11, 0x11, 0x11) : kThemeOrange);
    painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, *m_badge);
}

SideBar::SideBar(SidebarState& state, ProviderContainer& providers, QWidget* parent)
    : QWidget(parent),
      m_state(state),
      m_providers(providers),
      m_hoverTimer(Clock::instance().createTimer(this)) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(state.expanded() ? kSidebarWideWidth : kSidebarNarrowWidth);
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    // A local is needed because m_pin is a QAbstractButton pointer, which cannot bind to
    // buildHeader()'s QToolButton reference.
    QToolButton* pin = nullptr;
    column->addWidget(buildHeader(this, m_title, pin));
    m_pin = pin;
    column->addSpacing(15);

    auto addEntry = [this](const QString& key, const QString& label, const QString& icon) {
        auto* entry =
            new SidebarEntry(label, QStringLiteral(":/kestrovan/assets/%1.svg").arg(icon), this);
        entry->setObjectName(QStringLiteral("sidebar-entry:") + key);
        // A click marks nothing itself: the selection changes when the state reports the new key
        // to refreshSelection().
        connect(entry, &QAbstractButton::clicked, this, [this, key] { m_state.setKey(key); });
        return entry;
    };
    m_catalogue = addEntry(kCatalogueKey, QStringLiteral("Catalogue"), QStringLiteral("catalogue"));
    m_instances = addEntry(kInstancesKey, QStringLiteral("Instances"), QStringLiteral("instances"));
    column->addWidget(m_catalogue);
    column->addWidget(m_instances);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_instanceList = new QWidget(scroll);
    m_instanceLayout = new QVBoxLayout(m_instanceList);
    m_instanceLayout->setContentsMargins(0, 0, 0, 0);
    m_instanceLayout->setSpacing(0);
    // This stretch must stay the last item: it holds the rows at the top, and rebuildInstances()
    // inserts them before it.
    m_instanceLayout->addStretch(1);
    scroll->setWidget(m_instanceList);
    column->addWidget(scroll, 1);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 77);"));
    column->addWidget(divider);
    m_help = addEntry(kHelpKey, QStringLiteral("Help"), QStringLiteral("help"));
    m_settings = addEntry(kSettingsKey, QStringLiteral("Settings"), QStringLiteral("settings"));
    column->addWidget(m_help);
    column->addWidget(m_settings);

    m_widthAnimation = new QVariantAnimation(this);
    m_widthAnimation->setObjectName(QStringLiteral("sidebar-width"));
    m_widthAnimation->setDuration(int(kAnimationDuration.count()));
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedWidth(value.toInt()); });
    // Besides fading the title, this effect stores the current label opacity, which new rows and
    // the next fade read back. It must therefore exist before rebuildInstances() runs.
    m_titleOpacity = new QGraphicsOpacityEffect(m_title);
    m_title->setGraphicsEffect(m_titleOpacity);
    m_labelFade = new QVariantAnimation(this);
    m_labelFade->setObjectName(QStringLiteral("sidebar-label-fade"));
    m_labelFade->setDuration(int(kAnimationDuration.count()));
    connect(m_labelFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setLabelOpacity(value.toReal()); });

    m_hoverTimer->setObjectName(QStringLiteral("sidebar-hover-timer"));
    connect(m_hoverTimer.get(), &ClockTimer::timeout, this, [this] { m_state.setExpanded(true); });
    connect(m_pin, &QAbstractButton::clicked, this,
            [this] { m_state.setPinned(!m_state.pinned()); });
    connect(&m_state, &SidebarState::pinnedChanged, this, [this](bool pinned) {
        m_pin->setText(pinned ? QStringLiteral("\u2190") : QStringLiteral("\u2192"));
    });
    connect(&m_state, &SidebarState::expandedChanged, this, &SideBar::expandedChanged);
    connect(&m_state, &SidebarState::keyChanged, this, &SideBar::refreshSelection);
    connect(&vmNamesProvider(m_providers), &CellBase::changed, this, &SideBar::rebuildInstances);
    // The signals report only later changes, so the arrow and the pin's visibility are set here
    // from the present state.
    m_pin->setText(m_state.pinned() ? QStringLiteral("\u2190") : QStringLiteral("\u2192"));
    // The narrow sidebar holds only the logo; the names and the pin show while expanded.
    m_pin->setVisible(m_state.expanded());
    // The four fixed entries must exist by now, since this ends in refreshSelection(). New rows
    // first copy the effect's opacity, still Qt's default of 0.7, and the next call sets the right
    // value everywhere.
    rebuildInstances();
    setLabelOpacity(m_state.expanded() ? 1 : 0);
}

// Defined here, where ClockTimer should be a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
SideBar::~SideBar() = default;

SidebarEntry* SideBar::entry(const QString& key) const {
    // The search is recursive, so it also reaches the instance rows inside the scroll area. An
    // unknown key gives null.
    return findChild<SidebarEntry*>(QStringLiteral("sidebar-entry:") + key);
}

void SideBar::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (m_state.pinned()) return;
    // Each entry starts the delay afresh.
    m_hoverTimer->stop();
    m_hoverTimer->start(kHoverDelay, false);
}

void SideBar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_state.pinned()) return;
    // Stopped first, so a pointer that leaves after 150 ms does not expand the sidebar later.
    // Collapsing has no delay.
    m_hoverTimer->stop();
    m_state.setExpanded(false);
}

// Rows that are neither selected nor under the pointer paint no background, so this colour shows
// through them.
void SideBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kSidebarBackground); }

// Updates the list in place: a row whose name remains keeps its widget, its connections and its
// shell mark.
void SideBar::rebuildInstances() {
    const std::set<QString>& nameSet = vmNamesProvider(m_providers).get();
    const QStringList names(nameSet.begin(), nameSet.end());
    for (SidebarEntry* old :
         m_instanceList->findChildren<SidebarEntry*>(Qt::FindDirectChildrenOnly)) {
        // The dereference relies on the direct child rows being named below from instanceKey(), a
        // form sidebarVmName() must be able to read back.
        const QString name =
            *sidebarVmName(old->objectName().mid(QStringLiteral("sidebar-entry:").size()));
        if (names.contains(name)) continue;
        m_runningShells.erase(name);
        // Deleted at once rather than later, so the searches further down no longer find it. Its
        // connections go with it, as the row is their context object.
        delete old;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString key = instanceKey(names[i]);
        SidebarEntry* row = entry(key);
        if (!row) {
            // No icon of its own: the row's icon column holds the running-shell mark.
            row = new SidebarEntry(names[i], {}, m_instanceList);
            row->setObjectName(QStringLiteral("sidebar-entry:") + key);
            connect(row, &QAbstractButton::clicked, this, [this, key] { m_state.setKey(key); });
            const auto shells = runningShellsProvider(m_providers, names[i]);
            // The lambda holds a plain pointer, and m_runningShells keeps the cell alive.
            // Capturing the shared pointer would let the cell keep itself alive through its own
            // connection for as long as the row exists.
            connect(shells.get(), &CellBase::changed, row,
                    [row, cell = shells.get()] { row->setShellMark(cell->get() > 0); });
            row->setShellMark(shells->get() > 0);
            // A row added in the middle of a fade joins at the current opacity, say 0.5, and then
            // follows the animation.
            row->setLabelOpacity(m_titleOpacity->opacity());
            m_runningShells[names[i]] = shells;
        }
        // Taking each row out and putting it back at its index gives the layout the order of the
        // set. With a and c listed and b new, b goes in at 1 and c returns at 2, before the
        // stretch.
        m_instanceLayout->removeWidget(row);
        m_instanceLayout->insertWidget(static_cast<int>(i), row);
        row->show();
    }
    // With no instances the badge still shows, reading 0.
    m_instances->setBadge(QString::number(names.size()));
    refreshSelection();
}

void SideBar::refreshSelection() {
    const QString& key = m_state.key();
    const bool expanded = m_state.expanded();
    m_catalogue->setSelected(key == kCatalogueKey);
    // While collapsed, a selected instance is marked on the Instances entry; once expanded, the
    // mark moves to the instance's own row.
    m_instances->setSelected(key == kInstancesKey ||
                             (!expanded && key.startsWith(kInstanceKeyPrefix)));
    m_help->setSelected(key == kHelpKey);
    m_settings->setSelected(key == kSettingsKey);
    for (SidebarEntry* row :
         m_instanceList->findChildren<SidebarEntry*>(Qt::FindDirectChildrenOnly)) {
        row->setSelected(expanded && row->objectName() == QStringLiteral("sidebar-entry:") + key);
        row->setExpanded(expanded);
    }
    for (SidebarEntry* row : {m_catalogue, m_instances, m_help, m_settings})
        row->setExpanded(expanded);
}

void SideBar::expandedChanged(bool expanded) {
    m_pin->setVisible(expanded);
    m_widthAnimation->stop();
    // Starting from the present width lets a reversal go on without a jump: leaving at 150 pixels
    // animates from 150 to 60. The label fade does the same with its opacity.
    m_widthAnimation->setStartValue(width());
    m_widthAnimation->setEndValue(expanded ? kSidebarWideWidth : kSidebarNarrowWidth);
    m_widthAnimation->start();
    m_labelFade->stop();
    m_labelFade->setStartValue(m_titleOpacity->opacity());
    m_labelFade->setEndValue(expanded ? 1.0 : 0.0);
    m_labelFade->start();
    // The mark and the badges take their final form at once, not at the end of the animation,
    // because both depend on the expanded flag.
    refreshSelection();
}

void SideBar::setLabelOpacity(qreal opacity) {
    m_titleOpacity->setOpacity(opacity);
    // At zero the title is hidden, not just transparent, so it takes no room in the header's
    // layout.
    m_title->setVisible(opacity > 0);
    for (SidebarEntry* row : findChildren<SidebarEntry*>()) row->setLabelOpacity(opacity);
}

}  // namespace kestrovan
