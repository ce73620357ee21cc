/*
 * Builds the instances page and switches it between a populated and an empty state. Controls write
 * their value into a container cell and the table model listens to those cells, so the widgets
 * never call the model to filter. VmTableScreen keeps one NoVms for its whole life but creates and
 * deletes Vms as the instance list gains its first entry or loses its last. Links and the launch
 * button navigate by setting the sidebar's key, which in turn empties the selection. The container
 * and the sidebar are held by reference and must outlive these widgets.
 */
#include "vm_table/vm_table_screen.h"

#include "actions/bulk_actions_bar.h"
#include "controls/link_label.h"
#include "controls/switch_button.h"
#include "extensions.h"
#include "shell/sidebar_state.h"
#include "shell/theme.h"
#include "vm_providers.h"
#include "vm_table/header_selection.h"
#include "vm_table/vm_table_delegate.h"
#include "vm_table/vm_table_model.h"
#include "vm_table/vm_table_state.h"
#include "vm_table/vm_table_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

constexpr int kPageMargin = 32;

QIcon searchIcon() {
    QPixmap pixmap(18, 18);
    // A new QPixmap has undefined content, so it is cleared before the lens and its handle are
    // drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.8));
    painter.drawEllipse(QRectF(2, 2, 10, 10));
    painter.drawLine(QPointF(10.5, 10.5), QPointF(16, 16));
    return QIcon(pixmap);
}

// Recolours the logo by its shape alone: SourceIn paints the grey only as far as the pixels
// already there are opaque. The logo must therefore be rendered first, onto a transparent ground;
// on an opaque ground the result would be a plain grey square.
QPixmap greyLogo(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer(QStringLiteral(":/kestrovan/assets/kestrovan.svg")).render(&painter);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), QColor(0xD0, 0xD0, 0xD0));
    return pixmap;
}

}  // namespace

SearchBox::SearchBox(ProviderContainer& container, QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("vm-search"));
    setFixedWidth(220);
    setPlaceholderText(QStringLiteral("Search instances..."));
    addAction(searchIcon(), QLineEdit::TrailingPosition);
    // The stored text is put back before the connection is made, so a rebuilt page shows the
    // search still in force without writing it to the cell again. A write could count as a filter
    // change, which clears the selection.
    setText(searchNameProvider(container).get());
    connect(this, &QLineEdit::textChanged, this,
            [&container](const QString& text) { searchNameProvider(container).set(text); });
}

Vms::Vms(ProviderContainer& container, SidebarState& sidebar, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vms"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPageMargin, 24, kPageMargin, 24);
    column->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("All Instances"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(37);
    titleFont.setWeight(QFont::Light);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    auto* launch = new QPushButton(QStringLiteral("Launch"), this);
    launch->setObjectName(QStringLiteral("vms-launch"));
    launch->setProperty("role", QStringLiteral("primary"));
    launch->setCursor(Qt::PointingHandCursor);
    connect(launch, &QPushButton::clicked, this, [&sidebar] { sidebar.setKey(kCatalogueKey); });
    titleRow->addWidget(launch);
    column->addLayout(titleRow);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(12);
    m_runningOnly =
        new SwitchButton(QStringLiteral("Show running instances only"), 25, false, this);
    m_runningOnly->setObjectName(QStringLiteral("vms-running-only"));
    // Set before toggled is connected, for the same reason as the search text: restoring the state
    // is not a user's change.
    m_runningOnly->setChecked(runningOnlyProvider(container).get());
    connect(m_runningOnly, &QAbstractButton::toggled, this,
            [&container](bool on) { runningOnlyProvider(container).set(on); });
    filterRow->addWidget(m_runningOnly);
    filterRow->addStretch(1);
    m_search = new SearchBox(container, this);
    filterRow->addWidget(m_search);
    m_columns = new HeaderSelection(container, this);
    filterRow->addWidget(m_columns);
    column->addLayout(filterRow);

    m_bulkBar = new BulkActionsBar(container, this);
    column->addWidget(m_bulkBar);

    m_model = new VmTableModel(container, this);
    // The view and the delegate get the same cell, so both work from one notion of which link is
    // hovered.
    const std::shared_ptr<HoveredLinkCell> hoveredLink = hoveredLinkProvider(container, sidebar);
    m_table = new VmTableView(container, *m_model, hoveredLink, this);
    // A view does not own its delegate, so the table is also passed as the parent that deletes it.
    // The two callbacks keep the delegate free of the container and the sidebar: one marks an
    // instance as selected or not, the other opens its page.
    m_table->setItemDelegate(new VmTableDelegate(
        *m_model, hoveredLink,
        {[&container](const QString& name, bool selected) {
             toggleSelected(container, name, selected);
         },
         [&sidebar](const QString& name) { sidebar.setKey(instanceKey(name)); }},
        m_table));
    // The table grows up to the maximum height fitTable() sets, and the spacer below takes what is
    // left, so a short list stays at the top of the page.
    column->addWidget(m_table, 1);
    column->addStretch(0);
    // A reset is the signal to follow for height, because rebuild() resets the model whenever the
    // number of rows changes.
    connect(m_model, &QAbstractItemModel::modelReset, this, &Vms::fitTable);
    // A column drag or a narrower window can bring the horizontal bar without a reset.
    connect(m_table->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &Vms::fitTable);
    // The model filled itself in its constructor, before the connections above existed, so the
    // first fit is made by hand.
    fitTable();
}

// Only a maximum is set: in a window too low for all rows the table can still shrink and scroll.
void Vms::fitTable() { m_table->setMaximumHeight(m_table->fullHeight()); }

NoVms::NoVms(ProviderContainer& container, SidebarState& sidebar, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("no-vms"));
    auto* outer = new QVBoxLayout(this);
    // Equal stretches above and below, and to the left and right of the block, keep it centred
    // while its contents stay aligned to the left.
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* block = new QVBoxLayout;
    block->setSpacing(16);
    auto* logo = new QLabel(this);
    logo->setPixmap(greyLogo(120));
    block->addWidget(logo, 0, Qt::AlignLeft);
    auto* title = new QLabel(QStringLiteral("Zero Instances"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(37);
    titleFont.setWeight(QFont::Light);
    title->setFont(titleFont);
    block->addWidget(title, 0, Qt::AlignLeft);
    // The text is passed as a function of the hovered link, not as fixed spans, so the link's look
    // can follow the pointer.
    m_line = new LinkLabel(
        hoveredLinkProvider(container, sidebar),
        [&sidebar](const std::optional<Span>& hovered) {
            return spans({span(QStringLiteral("Return to the ")),
                          link(color(span(QStringLiteral("Catalogue")), kThemeBlue), hovered,
                               [&sidebar] { sidebar.setKey(kCatalogueKey); }),
                          span(QStringLiteral(" to choose your instance or get started with the "
                                              "primary Lumora Image"))});
        },
        this);
    m_line->setObjectName(QStringLiteral("no-vms-line"));
    QFont lineFont = m_line->font();
    lineFont.setPixelSize(16);
    m_line->setFont(lineFont);
    block->addWidget(m_line, 0, Qt::AlignLeft);
    row->addLayout(block);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

VmTableScreen::VmTableScreen(ProviderContainer& container, SidebarState& sidebar, QWidget* parent)
    : QWidget(parent), m_container(container), m_sidebar(sidebar) {
    setObjectName(QStringLiteral("vm-table-screen"));
    setAutoFillBackground(true);
    m_stack = new QStackedLayout(this);
    m_noVms = new NoVms(container, sidebar, this);
    m_stack->addWidget(m_noVms);
    // Leaving the page, or arriving on it, empties the selection.
    connect(&sidebar, &SidebarState::keyChanged, this,
            [this] { selectedVmsProvider(m_container).set({}); });
    connect(&vmInfosProvider(container), &CellBase::changed, this, &VmTableScreen::listChanged);
    // The cell reports only later changes, so the list as it stands now is read once here.
    listChanged();
}

// Acts only when the list turns from empty to filled or back. Going from 2 instances to 3 returns
// early, and the living page's model takes up the change itself.
void VmTableScreen::listChanged() {
    const bool any = !vmInfosProvider(m_container).get().empty();
    if (any == bool(m_vms)) return;
    if (any) {
        m_vms = new Vms(m_container, m_sidebar, this);
        m_stack->addWidget(m_vms);
        m_stack->setCurrentWidget(m_vms);
    } else {
        // The stack moves to the empty page before the current one is deleted. The delete is
        // immediate and sets the QPointer to null, which is how the next call knows that a page
        // has to be built; deleteLater() would leave it set for a while.
        m_stack->setCurrentWidget(m_noVms);
        delete m_vms.data();
    }
}

}  // namespace kestrovan
