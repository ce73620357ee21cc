/*
 * Shows an instance's shells as a strip of tabs above a stack of terminals. Adding, selecting,
 * moving and closing a shell all go to `m_ids`, and its `changed` signal runs `showIds`, which
 * brings the widgets in line with the list. Tabs are plain slots numbered by their place in the
 * strip, while terminals are kept by `ShellId::tab`, so moving a shell rewrites titles and leaves
 * its terminal and session untouched. A `Tab` knows nothing of the list: it paints itself and
 * reports the pointer through signals.
 */
#include "shells/terminal_tabs.h"

#include "shell/theme.h"
#include "shells/vm_terminal.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrovan {

namespace {

const QColor kStripBackground(0x1F, 0x1F, 0x1F);
const QColor kSelectedTab(0x3A, 0x3A, 0x3A);
constexpr int kLogoSize = 17;

// The guest system's logo, parsed once for every tab's paints.
QSvgRenderer& guestLogo() {
    static QSvgRenderer logo(QStringLiteral(":/kestrovan/assets/lumora.svg"));
    return logo;
}

QToolButton* stripButton(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { color: #D0D0D0; border: none; font-size: 16px; padding: 0 6px; }"
        "QToolButton:hover { color: white; background: rgba(255, 255, 255, 25); }"));
    return button;
}

}  // namespace

Tab::Tab(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, TerminalTabs::kStripHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 0);
    // The stretch pushes the close button to the right edge. Logo and title are not widgets:
    // `paintEvent` draws them in the room to its left.
    row->addStretch(1);
    m_close = stripButton(QStringLiteral("\u2715"), this);
    m_close->setObjectName(QStringLiteral("close-shell"));
    m_close->setFixedSize(22, 22);
    row->addWidget(m_close);
    connect(m_close, &QAbstractButton::clicked, this, &Tab::closeClicked);
}

void Tab::setTitle(const QString& title) {
    m_title = title;
    update();
}

void Tab::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void Tab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An unselected tab paints no background, so the strip's own colour shows through.
    if (m_selected) {
        painter.fillRect(rect(), kSelectedTab);
        painter.fillRect(QRect(0, height() - 2, width(), 2), kThemeOrange);
    }
    const QRectF logo(10, (height() - kLogoSize) / 2.0, kLogoSize, kLogoSize);
    // The logo is drawn 2 pixels inside this square on each side, which leaves it 13 of the 17
    // pixels.
    painter.fillRect(logo, kThemeOrange);
    guestLogo().render(&painter, logo.adjusted(2, 2, -2, -2));
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(m_selected ? Qt::white : QColor(0xC8, 0xC8, 0xC8));
    // The logo ends at 27 and the button begins at 190 - 6 - 22 = 162, so the title starts at 35
    // and is 162 - 27 - 12 = 123 pixels wide, ending 4 pixels before the button. A longer title is
    // elided.
    const QRect text(static_cast<int>(logo.right()) + 8, 0,
                     m_close->geometry().left() - static_cast<int>(logo.right()) - 12, height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, text.width()));
}

// A plain click is a drag that goes nowhere: the press selects the tab, and a release over the
// same tab gives its own index, which moves nothing. The close button takes its own presses, so
// they do not start a drag.
void Tab::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_dragging = true;
    setCursor(Qt::ClosedHandCursor);
    Q_EMIT dragStarted();
}

void Tab::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return QWidget::mouseMoveEvent(event);
    // Qt keeps sending moves to the pressed widget after the pointer has left it. The place is
    // given in global coordinates because the receiver measures it against the strip, not this
    // tab.
    Q_EMIT dragMoved(event->globalPosition().toPoint());
}

void Tab::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag does not end it.
    if (!m_dragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    unsetCursor();
    Q_EMIT dropped(event->globalPosition().toPoint());
}

TerminalTabs::TerminalTabs(ProviderContainer& container, QString vmName, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_vmName(std::move(vmName)),
      m_ids(shellIdsProvider(container, m_vmName)) {
    setObjectName(QStringLiteral("terminal-tabs"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("terminal-tab-strip"));
    m_strip->setFixedHeight(kStripHeight);
    m_strip->setAutoFillBackground(true);
    QPalette palette = m_strip->palette();
    palette.setColor(QPalette::Window, kStripBackground);
    m_strip->setPalette(palette);
    auto* strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    // Tabs get a row of their own inside the strip, so appending one still leaves it before the
    // add button.
    m_tabRow = new QHBoxLayout;
    m_tabRow->setSpacing(0);
    strip->addLayout(m_tabRow);
    auto* add = stripButton(QStringLiteral("+"), m_strip);
    add->setObjectName(QStringLiteral("add-shell"));
    add->setFixedSize(kStripHeight, kStripHeight);
    // The later rule has the same selector and overrides just the font size of the shared style.
    add->setStyleSheet(add->styleSheet() + QStringLiteral("QToolButton { font-size: 20px; }"));
    m_add = add;
    strip->addWidget(add);
    strip->addStretch(1);
    // Kept out of the layouts, so a drag can place it freely over the tabs.
    m_dropMark = new QWidget(m_strip);
    m_dropMark->setObjectName(QStringLiteral("shell-tab-drop-mark"));
    m_dropMark->setStyleSheet(QStringLiteral("background: #E95420;"));
    m_dropMark->hide();
    column->addWidget(m_strip);
    m_terminals = new QStackedLayout;
    column->addLayout(m_terminals, 1);

    connect(m_add, &QAbstractButton::clicked, this, [this] { m_ids->add(); });
    connect(m_ids.get(), &CellBase::changed, this, &TerminalTabs::showIds);
    // `changed` reports later changes only; the list as it stands has to be shown here.
    showIds();
}

TerminalTabs::~TerminalTabs() = default;

// Goes from the place in the strip to the tab's key and from there to its terminal. Null for an
// index out of range, which also covers an empty list, and for a tab whose terminal is not built.
VmTerminal* TerminalTabs::terminal(int index) const {
    const std::vector<ShellId>& ids = m_ids->get().ids;
    if (index < 0 || index >= static_cast<int>(ids.size())) return nullptr;
    const auto found = m_built.find(ids[static_cast<size_t>(index)].tab);
    return found == m_built.end() ? nullptr : found->second;
}

VmTerminal* TerminalTabs::currentTerminal() const { return terminal(m_ids->get().currentIndex); }

// Closing the first of three shells deletes that shell's terminal but the last tab widget; the two
// tabs left then take the titles and selection of the remaining shells.
void TerminalTabs::showIds() {
    const ShellIds& state = m_ids->get();
    // Terminals of closed tabs go first (ending their sessions), then new tabs get theirs.
    for (auto it = m_built.begin(); it != m_built.end();) {
        const bool kept = std::any_of(state.ids.begin(), state.ids.end(),
                                      [&](const ShellId& id) { return id.tab == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        delete it->second;
        // `erase` returns the next entry, so only a kept terminal advances the iterator itself.
        it = m_built.erase(it);
    }
    while (m_tabs.size() > state.ids.size()) {
        delete m_tabs.back();
        m_tabs.pop_back();
    }
    while (m_tabs.size() < state.ids.size()) {
        auto* tab = new Tab(m_strip);
        // The handlers below capture this index. It stays right because tabs are added and removed
        // only at the end of `m_tabs`.
        const int index = static_cast<int>(m_tabs.size());
        tab->setObjectName(QStringLiteral("shell-tab:%1").arg(index));
        connect(tab, &Tab::dragStarted, this, [this, index] { m_ids->setCurrent(index); });
        connect(tab, &Tab::dragMoved, this, [this, index](QPoint at) {
            const int to = dropIndex(index, at);
            // The mark is 2 pixels wide and straddles the border between tabs: for 2 it starts at
            // 2 * 190 - 1 = 379. At 0 it is not shifted, as half of it would fall outside the
            // strip.
            m_dropMark->setGeometry(to * Tab::kWidth - (to > 0 ? 1 : 0), 0, 2, kStripHeight);
            m_dropMark->setVisible(to != index);
            // Tabs are made after the mark and so lie above it until it is raised.
            m_dropMark->raise();
        });
        connect(tab, &Tab::dropped, this, [this, index](QPoint at) {
            m_dropMark->hide();
            const int to = dropIndex(index, at);
            if (to != index) m_ids->reorder(index, to);
        });
        // Queued: the strip may drop this very tab, which is still inside its click.
        connect(
            tab, &Tab::closeClicked, this, [this, index] { m_ids->remove(index); },
            Qt::QueuedConnection);
        m_tabRow->addWidget(tab);
        m_tabs.push_back(tab);
    }
    for (size_t i = 0; i < state.ids.size(); ++i) {
        const ShellId& id = state.ids[i];
        const bool selected = static_cast<int>(i) == state.currentIndex;
        m_tabs[i]->setTitle(QStringLiteral("Shell %1").arg(id.id));
        m_tabs[i]->setSelected(selected);
        auto found = m_built.find(id.tab);
        if (found == m_built.end()) {
            auto* terminal = new VmTerminal(m_container, m_vmName, id, selected, this);
            m_terminals->addWidget(terminal);
            found = m_built.emplace(id.tab, terminal).first;
        }
        // Changes nothing for a terminal just built, which was given the same value.
        found->second->setSelected(selected);
    }
    if (VmTerminal* current = currentTerminal()) m_terminals->setCurrentWidget(current);
}

// Returns a gap from 0 to the number of tabs. With three tabs, dragging the first to x = 400 is
// over tab 400 / 190 = 2 and gives 3; dragging the last to x = 100 gives 0. Places beyond either
// end count as the nearest tab. At least one tab must exist, or the clamp's bounds would cross;
// the callers are signals of a tab, which ensures it.
int TerminalTabs::dropIndex(int from, QPoint globalPosition) const {
    const int count = static_cast<int>(m_tabs.size());
    const int x = m_strip->mapFromGlobal(globalPosition).x();
    const int over = std::clamp(x / Tab::kWidth, 0, count - 1);
    // Over a tab after the dragged one it goes behind that tab, else before it.
    return over > from ? over + 1 : over;
}

}  // namespace kestrovan
