/*
 * Shows one shell tab as a stack of two pages: the terminal view while the notifier has a model,
 * else a placeholder with the "Open shell" button. The button only asks the notifier for a start;
 * the page changes when the notifier reports a new state and `showState` makes or deletes the
 * view. The button's look follows separately from the instance's state and the start under way.
 * This widget's hold on the notifier keeps the session alive.
 */
#include "shells/vm_terminal.h"

#include "shells/terminal_notifier.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_view.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

const QColor kTerminalBackground = QColor::fromRgba(0xFF380C2A);
constexpr int kViewInset = 4;

}  // namespace

VmTerminal::VmTerminal(ProviderContainer& container, QString vmName, ShellId shellId, bool selected,
                       QWidget* parent)
    : QWidget(parent),
      m_vmName(std::move(vmName)),
      m_shellId(shellId),
      m_selected(selected),
      m_info(vmInfoProvider(container, m_vmName)),
      m_notifier(terminalProvider(container, m_shellId, m_vmName)) {
    setObjectName(QStringLiteral("vm-terminal:") + m_shellId.text());
    m_stack = new QStackedLayout(this);
    // The margin stays free of both pages, so the colour from `paintEvent` frames them.
    m_stack->setContentsMargins(kViewInset, kViewInset, kViewInset, kViewInset);

    m_placeholder = new QWidget(this);
    auto* column = new QVBoxLayout(m_placeholder);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel(m_placeholder);
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: at a ratio of 2 the pixmap has 96 by 96 pixels, and the ratio set
    // after painting makes it show as 48 by 48.
    QPixmap shell(QSize(48, 48) * ratio);
    // A new pixmap's content is undefined until it is filled.
    shell.fill(Qt::transparent);
    {
        // The block ends the painter before the label copies the pixmap, which must not happen
        // during painting.
        QPainter painter(&shell);
        QSvgRenderer(QStringLiteral(":/kestrovan/assets/shell.svg")).render(&painter);
    }
    shell.setDevicePixelRatio(ratio);
    icon->setPixmap(shell);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* open = new QPushButton(QStringLiteral("Open shell"), m_placeholder);
    open->setObjectName(QStringLiteral("open-shell"));
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: transparent; border: 1px solid white;"
        " border-radius: 2px; padding: 6px 18px; font-size: 14px; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 30); }"));
    m_open = open;
    column->addWidget(open, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Icon and button together at half opacity while the instance does not run.
    auto* dim = new QGraphicsOpacityEffect(m_placeholder);
    m_placeholder->setGraphicsEffect(dim);
    m_stack->addWidget(m_placeholder);

    connect(open, &QAbstractButton::clicked, this, [this] { m_notifier->start(); });
    // Busy while a start is under way: a second press would change nothing.
    const auto follow = [this, dim] {
        // During a start the button is disabled but stays at full opacity; only an instance that
        // is not running dims it.
        const bool running = m_notifier->instanceRunning();
        const bool starting = m_notifier->starting().running();
        m_open->setEnabled(running && !starting);
        m_open->setProperty("busy", starting);
        dim->setOpacity(running ? 1.0 : 0.5);
    };
    // The instance and the start change independently, so both signals are followed.
    connect(m_info.get(), &CellBase::changed, this, follow);
    connect(&m_notifier->starting(), &async::ExclusiveAction::runningChanged, this, follow);
    follow();
    connect(m_notifier.get(), &CellBase::changed, this, &VmTerminal::showState);
    // The notifier may have existed before this widget, with a model already in place.
    showState();
}

VmTerminal::~VmTerminal() = default;

void VmTerminal::setSelected(bool selected) {
    // The tab strip calls this for each terminal on every change of its list; without this check
    // the selected one would take the focus each time.
    if (selected == m_selected) return;
    m_selected = selected;
    if (m_selected) focusTerminal();
}

void VmTerminal::showState() {
    const std::shared_ptr<TerminalModel>& model = m_notifier->model();
    // A view is bound to one model, so a replaced model needs a new view. The next test relies on
    // `m_view` reading null once the view is deleted.
    if (m_view && (!model || m_view->model() != model.get())) delete m_view.data();
    if (model && !m_view) {
        m_view = new TerminalView(model.get(), this);
        m_view->setObjectName(QStringLiteral("terminal-view"));
        m_stack->addWidget(m_view);
    }
    m_stack->setCurrentWidget(m_view ? static_cast<QWidget*>(m_view) : m_placeholder);
    // A session that opens or ends in a tab behind the selected one leaves the keyboard where it
    // is.
    if (m_selected) focusTerminal();
}

void VmTerminal::focusTerminal() {
    if (m_view)
        m_view->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void VmTerminal::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kTerminalBackground); }

}  // namespace kestrovan
