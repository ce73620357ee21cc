/*
 * Keeps the tray menu in step with the instances. setup() builds the fixed entries, shows the icon
 * and then listens for changes. Each change becomes a pair of previous and next data in a queue,
 * which drain() works off one pair at a time; update() turns a pair into menu calls, either the
 * instance entries or the error line. Clicks go the other way: their callbacks read the current
 * state and act on the daemon or the window. Menu calls are awaited through one task owner, so a
 * flow that is still waiting ends when the controller goes.
 */
#include "tray/tray_controller.h"

#include "actions/vm_actions.h"
#include "grpc_client.h"
#include "logger.h"
#include "pending_changes.h"
#include "shell/app_window.h"
#include "shell/sidebar_state.h"
#include "shells/shell_ids.h"
#include "shells/terminal_notifier.h"
#include "tray_menu.h"
#include "uncaught_errors.h"
#include "vm_details/vm_details_state.h"
#include "vm_providers.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QWidget>

namespace kestrovan {

using tray_menu::LabelOptions;
using tray_menu::MenuItemLabel;
using tray_menu::MenuItemSubmenu;

namespace {

// The keys name entries for later lookup and removal, and serve as insertion points. The
// "separator-about" entry stays in the menu from setup() on: the instance entries and the error
// line are both inserted before it, which keeps them between "Toggle window" and "About".
const QString kToggle = QStringLiteral("toggle-window");
const QString kSeparatorVms = QStringLiteral("separator-vms");
const QString kSeparatorError = QStringLiteral("separator-error");
const QString kError = QStringLiteral("error");
const QString kSeparatorAbout = QStringLiteral("separator-about");
const QString kAbout = QStringLiteral("about");
const QString kQuit = QStringLiteral("quit");
const QString kGuiVersion = QStringLiteral("kestrovan-version");
const QString kDaemonVersion = QStringLiteral("kestrovand-version");
const QString kCopyright = QStringLiteral("copyright");
// These three keys repeat in every instance's submenu. They do not clash, because they are looked
// up through the submenu and not through the menu itself.
const QString kStart = QStringLiteral("start");
const QString kStop = QStringLiteral("stop");
const QString kOpen = QStringLiteral("open");

const QString kErrorText = QStringLiteral("Failed retrieving instance data");
const QString kDaemonVersionPrefix = QStringLiteral("kestrovand version: ");

// The tray's start and stop follow the states the instance actions allow.
bool startable(InstanceStatus_Status status) {
    return allowedStatuses(VmAction::Start).count(status) > 0;
}
bool stoppable(InstanceStatus_Status status) {
    return allowedStatuses(VmAction::Stop).count(status) > 0;
}

// For an instance "primary" that runs, this gives "primary (Running)".
QString entryText(const QString& name, InstanceStatus_Status status) {
    return name + QStringLiteral(" (") + trayStatusWord(status) + QStringLiteral(")");
}

// A menu call awaited through the controller's owner: once the controller has gone it
// answers that the menu went away, and its flow returns without touching the controller.
template <class T>
QCoro::Task<T> owned(const async::TaskOwner& owner, QCoro::Task<T> call) {
    auto waiting = owner.wait(std::move(call), QStringLiteral("tray menu call"));
    std::optional<T> done = co_await std::move(waiting);
    // T has to be a Result type: the ended wait becomes an ordinary failure, and the caller's
    // usual error return then ends its flow.
    if (!done) co_return fail(QStringLiteral("The tray menu went away"));
    co_return std::move(*done);
}

// A started tray call whose result only the log hears of.
QCoro::Task<> logFailure(QCoro::Task<Result<>> call) {
    // The call is a by-value parameter, so it lives in this coroutine's frame for as long as the
    // detached flow runs.
    const Result<> done = co_await std::move(call);
    if (!done) Logger::error(QStringLiteral("Tray menu update failed"), done.error().message);
}

}  // namespace

QString trayStatusWord(InstanceStatus_Status status) {
    const QString name = QString::fromStdString(InstanceStatus_Status_Name(status)).toLower();
    // "DELAYED_SHUTDOWN" is lowered to "delayed_shutdown" and becomes "Delayed_shutdown". A status
    // value without a name gives an empty text, which is returned as it is because it has no first
    // character to read.
    return name.isEmpty() ? name : name.at(0).toUpper() + name.mid(1);
}

Result<QString> trayIconFilePath() {
    const QString folder = logging::applicationSupportFolder();
    if (!QDir().mkpath(folder)) return fail(QStringLiteral("Cannot create ") + folder);
    QFile asset(QStringLiteral(":/kestrovan/assets/icon.ico"));
    if (!asset.open(QIODevice::ReadOnly)) return fail(QStringLiteral("The tray icon is missing"));
    const QString path = folder + QStringLiteral("/icon.ico");
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an icon file from an earlier run whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(asset.readAll()) < 0 || !file.commit())
        return fail(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                    file.errorString());
    return path;
}

// Nothing is built or connected here; that is left to setup(). The providers, the menu and the
// sidebar are held by reference and must outlive the controller, while the window is held weakly
// and may go first.
TrayController::TrayController(ProviderContainer& providers, tray_menu::TrayMenu& menu,
                               SidebarState& sidebar, QWidget& window, QString guiVersion,
                               std::function<void()> destroyWindow, QObject* parent)
    : QObject(parent),
      m_providers(providers),
      m_menu(menu),
      m_sidebar(sidebar),
      m_window(&window),
      m_guiVersion(std::move(guiVersion)),
      m_destroyWindow(std::move(destroyWindow)) {}

TrayController::~TrayController() = default;

// The steps run strictly in order, since the fixed entries are appended one after another. The
// first failure ends the set-up: the entries added so far stay, but the later steps, among them
// the icon and the connections to the instance data, do not happen.
QCoro::Task<Result<>> TrayController::setup() {
    // The entries' callbacks hold the controller weakly: the menu outlives it.
    QPointer<TrayController> self(this);
    LabelOptions toggle{
        .enabled = true, .before = {}, .callback = [self](const QString&, MenuItemLabel&) {
            if (self) self->toggleWindow();
        }};
    auto addToggle = owned(
        m_owner, m_menu.addLabel(kToggle, QStringLiteral("Toggle window"), std::move(toggle)));
    if (auto added = co_await std::move(addToggle); !added) co_return Unexpected{added.error()};
    auto addSeparator = owned(m_owner, m_menu.addSeparator(kSeparatorAbout));
    if (auto added = co_await std::move(addSeparator); !added) co_return Unexpected{added.error()};
    auto addAbout = owned(m_owner, m_menu.addSubmenu(kAbout, QStringLiteral("About")));
    const auto about = co_await std::move(addAbout);
    if (!about) co_return Unexpected{about.error()};
    auto addGuiVersion =
        owned(m_owner,
              (*about)->addLabel(kGuiVersion, QStringLiteral("kestrovan version: ") + m_guiVersion,
                                 {.enabled = false}));
    if (auto added = co_await std::move(addGuiVersion); !added) co_return Unexpected{added.error()};
    // The version line follows its cell outside the update queue: it is its own item. The
    // cell may already hold its answer (a fast daemon answers while the cell is made), and
    // it may change while the line is added: the line starts from the value of this moment
    // and catches up once it listens.
    TextCell& version = daemonVersionProvider(m_providers);
    const QString shownVersion = version.get();
    auto addDaemonVersion =
        owned(m_owner, (*about)->addLabel(kDaemonVersion, kDaemonVersionPrefix + shownVersion,
                                          {.enabled = false}));
    const auto daemonVersion = co_await std::move(addDaemonVersion);
    if (!daemonVersion) co_return Unexpected{daemonVersion.error()};
    auto showVersion = [item = *daemonVersion, &version] {
        startDetached(logFailure(item->setLabel(kDaemonVersionPrefix + version.get())));
    };
    connect(&version, &CellBase::changed, this, showVersion);
    // If the line was added with "loading..." and the answer came during that wait, the change
    // signal found no listener yet. This comparison catches it. No wait lies between connecting
    // and comparing, so no change slips in between.
    if (version.get() != shownVersion) showVersion();
    auto addCopyright =
        owned(m_owner, (*about)->addLabel(kCopyright,
                                          QStringLiteral("\u00A9 Velthorne. All rights reserved."),
                                          {.enabled = false}));
    if (auto added = co_await std::move(addCopyright); !added) co_return Unexpected{added.error()};
    LabelOptions quit{
        .enabled = true, .before = {}, .callback = [self](const QString&, MenuItemLabel&) {
            if (self) self->m_destroyWindow();
        }};
    auto addQuit = owned(m_owner, m_menu.addLabel(kQuit, QStringLiteral("Quit"), std::move(quit)));
    if (auto added = co_await std::move(addQuit); !added) co_return Unexpected{added.error()};

    // The icon comes after all the fixed entries, so it never appears with a half-built menu.
    const Result<QString> icon = trayIconFilePath();
    if (!icon) co_return Unexpected{icon.error()};
    auto show = owned(m_owner, m_menu.show(*icon));
    if (auto shown = co_await std::move(show); !shown) co_return Unexpected{shown.error()};

    // The value of this moment shows nothing itself; the first change lists every
    // instance it has (its previous value is none), the ones already known included.
    m_data = trayMenuDataProvider(m_providers);
    // With no previous value, the first pair is (none, data), and every instance in it counts as
    // new.
    m_last.reset();
    connect(m_data.get(), &CellBase::changed, this, &TrayController::dataChanged);
    // The entries of an instance that an action runs on wait for its outcome: the menu is
    // shown again as it is, through the queue.
    connect(&pendingInstancesProvider(m_providers), &CellBase::changed, this, [this] {
        // With the same data on both sides no entry is added or removed. Each listed instance goes
        // through updateInstance(), which asks acting() again and so greys out or frees Start and
        // Stop.
        m_queue.emplace_back(m_last, m_last);
        if (!m_running) startDetached(drain());
    });
    co_return Result<>{};
}

void TrayController::dataChanged() {
    // Each pair starts where the one before it ended, whether or not that one has run yet. Going
    // from none to {a} to {a, b} queues (none, {a}) and ({a}, {a, b}), so no step is lost while an
    // update is still waiting on the menu.
    m_queue.emplace_back(m_last, m_data->get());
    m_last = m_data->get();
    if (!m_running) startDetached(drain());
}

QCoro::Task<> TrayController::drain() {
    // Set before the first wait: a change that arrives during an update then only joins the queue,
    // and this loop picks it up. Without it, two drains could change the menu at the same time.
    m_running = true;
    while (!m_queue.empty()) {
        auto [previous, next] = std::move(m_queue.front());
        m_queue.pop_front();
        auto job = m_owner.wait(update(std::move(previous), std::move(next)),
                                QStringLiteral("tray menu update"));
        const std::optional<Result<>> done = co_await std::move(job);
        // No result means that the controller is going away. Members must not be touched from here
        // on, not even to reset the running flag.
        if (!done) co_return;
        // A failed update ends; the next change runs a fresh one.
        if (!*done) Logger::error(QStringLiteral("Tray menu update failed"), done->error().message);
    }
    // Cleared before the signal, so that a receiver sees updating() as false and a change it
    // causes starts a new drain.
    m_running = false;
    Q_EMIT idle();
}

// The data is taken by value because it must last across the waits, after the queue entry has been
// popped.
QCoro::Task<Result<>> TrayController::update(TrayMenuData previous, TrayMenuData next) {
    if (!next) {
        auto job = showError();
        co_return co_await std::move(job);
    }
    // No previous data is treated as an empty map, which matches the menu after an error. Going
    // from {a} to none and back to {a}, showError() removes the entry of a in the middle step, and
    // the last step adds it again instead of updating it.
    auto job = showInstances(previous.value_or(std::map<QString, InstanceStatus_Status>{}),
                             std::move(*next));
    co_return co_await std::move(job);
}

// Works from the difference between the two maps: with {a, b} before and {b, c} after, a is
// removed, b is updated and c is added.
QCoro::Task<Result<>> TrayController::showInstances(
    std::map<QString, InstanceStatus_Status> previous,
    std::map<QString, InstanceStatus_Status> next) {
    const QStringList errorKeys{kError, kSeparatorError};
    for (const QString& key : errorKeys) {
        // Removal is asked for without checking that the entry is there, so remove() has to accept
        // a key that the menu does not hold.
        auto removal = owned(m_owner, m_menu.remove(key));
        if (auto removed = co_await std::move(removal); !removed) co_return removed;
    }
    for (const auto& entry : previous) {
        if (next.contains(entry.first)) continue;
        auto removal = owned(m_owner, m_menu.remove(kVmEntryPrefix + entry.first));
        if (auto removed = co_await std::move(removal); !removed) co_return removed;
    }
    if (next.empty()) {
        auto removal = owned(m_owner, m_menu.remove(kSeparatorVms));
        if (auto removed = co_await std::move(removal); !removed) co_return removed;
    } else if (!m_menu.get<tray_menu::MenuItem>(kSeparatorVms)) {
        // Goes in ahead of the new instance entries. They use the same insertion point, so they
        // line up below this separator.
        auto addition = owned(m_owner, m_menu.addSeparator(kSeparatorVms, kSeparatorAbout));
        if (auto added = co_await std::move(addition); !added) co_return Unexpected{added.error()};
    }
    // The map gives the names in sorted order, but new entries go below those already shown: if b
    // is in the menu and a appears later, the menu reads b, a.
    for (const auto& [name, status] : next) {
        auto job =
            previous.contains(name) ? updateInstance(name, status) : addInstance(name, status);
        if (auto done = co_await std::move(job); !done) co_return done;
    }
    co_return Result<>{};
}

// The submenu is added first and then filled, one awaited call per entry. A failure in between
// leaves it with the entries it has so far.
QCoro::Task<Result<>> TrayController::addInstance(QString name, InstanceStatus_Status status) {
    auto addition = owned(m_owner, m_menu.addSubmenu(kVmEntryPrefix + name, entryText(name, status),
                                                     kSeparatorAbout));
    const auto submenu = co_await std::move(addition);
    if (!submenu) co_return Unexpected{submenu.error()};
    QPointer<TrayController> self(this);
    // Enabled needs both a status that allows the action and no action pending on this instance.
    // The callback carries its own copy of the name, as it lives longer than this coroutine.
    LabelOptions start{.enabled = startable(status) && !acting(name),
                       .before = {},
                       .callback = [self, name](const QString&, MenuItemLabel&) {
                           if (self) self->act(name, true);
                       }};
    auto addStart =
        owned(m_owner, (*submenu)->addLabel(kStart, QStringLiteral("Start"), std::move(start)));
    if (auto added = co_await std::move(addStart); !added) co_return Unexpected{added.error()};
    LabelOptions stop{.enabled = stoppable(status) && !acting(name),
                      .before = {},
                      .callback = [self, name](const QString&, MenuItemLabel&) {
                          if (self) self->act(name, false);
                      }};
    auto addStop =
        owned(m_owner, (*submenu)->addLabel(kStop, QStringLiteral("Stop"), std::move(stop)));
    if (auto added = co_await std::move(addStop); !added) co_return Unexpected{added.error()};
    auto addSeparator = owned(m_owner, (*submenu)->addSeparator(QStringLiteral("separator")));
    if (auto added = co_await std::move(addSeparator); !added) co_return Unexpected{added.error()};
    // Open does not depend on the status, so it is always enabled and updateInstance() leaves it
    // alone.
    LabelOptions open{
        .enabled = true, .before = {}, .callback = [self, name](const QString&, MenuItemLabel&) {
            if (self) self->open(name);
        }};
    auto addOpen = owned(
        m_owner, (*submenu)->addLabel(kOpen, QStringLiteral("Open in Kestrovan"), std::move(open)));
    if (auto added = co_await std::move(addOpen); !added) co_return Unexpected{added.error()};
    co_return Result<>{};
}

QCoro::Task<Result<>> TrayController::updateInstance(QString name, InstanceStatus_Status status) {
    const auto submenu = m_menu.get<MenuItemSubmenu>(kVmEntryPrefix + name);
    // A name without an entry counts as done: this path changes entries and never adds one.
    if (!submenu) co_return Result<>{};
    auto relabel = owned(m_owner, submenu->setLabel(entryText(name, status)));
    if (auto done = co_await std::move(relabel); !done) co_return done;
    if (const auto start = submenu->get<MenuItemLabel>(kStart)) {
        // The pending state is read when the update runs, not when it was queued, so a late update
        // still shows the current one.
        auto enable = owned(m_owner, start->setEnabled(startable(status) && !acting(name)));
        if (auto done = co_await std::move(enable); !done) co_return done;
    }
    if (const auto stop = submenu->get<MenuItemLabel>(kStop)) {
        auto enable = owned(m_owner, stop->setEnabled(stoppable(status) && !acting(name)));
        if (auto done = co_await std::move(enable); !done) co_return done;
    }
    co_return Result<>{};
}

QCoro::Task<Result<>> TrayController::showError() {
    // Goes by the keys in the menu, not by the previous data, so it also clears entries that a
    // failed update left behind.
    for (const QString& key : m_menu.keys()) {
        if (!key.startsWith(kVmEntryPrefix)) continue;
        auto removal = owned(m_owner, m_menu.remove(key));
        if (auto removed = co_await std::move(removal); !removed) co_return removed;
    }
    auto removal = owned(m_owner, m_menu.remove(kSeparatorVms));
    if (auto removed = co_await std::move(removal); !removed) co_return removed;
    // The error line may be there already, for example when a pending change queues a refresh
    // while there is no data. It is then relabelled, so it is never added twice.
    if (const auto error = m_menu.get<MenuItemLabel>(kError)) {
        auto relabel = owned(m_owner, error->setLabel(kErrorText));
        co_return co_await std::move(relabel);
    }
    auto addSeparator = owned(m_owner, m_menu.addSeparator(kSeparatorError, kSeparatorAbout));
    if (auto added = co_await std::move(addSeparator); !added) co_return Unexpected{added.error()};
    auto addError = owned(
        m_owner, m_menu.addLabel(kError, kErrorText, {.enabled = true, .before = kSeparatorAbout}));
    if (auto added = co_await std::move(addError); !added) co_return Unexpected{added.error()};
    co_return Result<>{};
}

bool TrayController::acting(const QString& name) const {
    return pendingInstancesProvider(m_providers).holds(name);
}

void TrayController::act(const QString& name, bool start) {
    // The status of this moment, not the one the entry was built with.
    const auto& statuses = vmStatusesProvider(m_providers).get();
    const auto found = statuses.find(name);
    // A click is ignored when the instance has gone from the statuses or the daemon is away.
    if (found == statuses.end() || !daemonAvailableProvider(m_providers).get()) return;
    GrpcClient& client = grpcClientProvider(m_providers);
    // Not awaited: the entry shows the outcome once the poll reports it. One action on an
    // instance at a time, from here or from the window: a click before the poll showed
    // the last one's outcome changes nothing.
    if (start && startable(found->second))
        pendingInstancesProvider(m_providers).trigger({name}, [&client, name] {
            return client.start(QStringList{name});
        });
    else if (!start && stoppable(found->second))
        pendingInstancesProvider(m_providers).trigger({name}, [&client, name] {
            return client.stop(QStringList{name});
        });
}

void TrayController::open(const QString& name) {
    // The page is switched to the shells before the sidebar selects the instance and the window
    // comes up, so the window opens on the right view.
    vmScreenLocationProvider(m_providers, name)->set(VmDetailsLocation::Shells);
    m_sidebar.setKey(instanceKey(name));
    // Only a tab whose terminal is built has a session to start.
    const ShellId current = shellIdsProvider(m_providers, name)->current();
    if (auto terminal = existingTerminalProvider(m_providers, current, name)) terminal->start();
    if (m_window) showAndRestore(*m_window);
}

void TrayController::toggleWindow() {
    if (!m_window) return;
    // A window that is merely covered by others counts as visible too, so toggling hides it
    // instead of raising it.
    if (m_window->isVisible())
        m_window->hide();
    else
        showAndRestore(*m_window);
}

}  // namespace kestrovan
