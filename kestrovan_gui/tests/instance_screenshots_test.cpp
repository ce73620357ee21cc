// Pictures of the instance screens for review, in the window at its default size:
// the instances table with its totals, a selection and the bulk bar; the table with the
// pointer on a name and its tip; the delete question; the empty state; an instance
// page's details; and its open Actions menu.

#include "actions/bulk_actions_bar.h"
#include "actions/delete_instance_dialog.h"
#include "actions/vm_action_buttons.h"
#include "controls/tooltip.h"
#include "instance_screens_support.h"
#include "shell/app_window.h"
#include "vm_details/vm_details_header.h"
#include "vm_details/vm_details_screen.h"
#include "vm_table/vm_table_delegate.h"
#include "vm_table/vm_table_model.h"
#include "vm_table/vm_table_screen.h"
#include "vm_table/vm_table_state.h"
#include "vm_table/vm_table_view.h"

#include <QCursor>
#include <QDir>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>

namespace kestrovan::test {
namespace {

class InstanceScreenshots : public InstanceScreensTest {
protected:
    static void SetUpTestSuite() {
        QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR));
        // The pointer over the page, away from the sidebar, before any window shows: a
        // window shown under the pointer takes an enter event where it is.
        QCursor::setPos(900, 400);
    }
    void SetUp() override {
        InstanceScreensTest::SetUp();
        window =
            std::make_unique<AppWindow>(providers, sidebar, [this](const QString& key) -> QWidget* {
                if (key == kInstancesKey) return new VmTableScreen(providers, sidebar);
                if (const auto name = sidebarVmName(key))
                    return new VmDetailsScreen(providers, *name);
                return new QWidget;
            });
        window->resize(1400, 822);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Some CPU history: alpha's counters move by a varying busy share each poll.
        nlohmann::json state = daemon->state();
        qint64 busy = 100, idle = 1000;
        for (int round = 0; round < 40; ++round) {
            busy += 20 + (round * 37) % 60;
            idle += 100 - (round * 37) % 60;
            state["instances"][0]["cpuTimes"] =
                "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0";
            daemon->setState(state);
            poll();
        }
        // The pointer away from the sidebar, which stays narrow.
        QTest::mouseMove(window.get(), QPoint(900, 400));
        sidebar.setExpanded(false);
    }
    void TearDown() override {
        window.reset();
        InstanceScreensTest::TearDown();
    }
    QImage picture() {
        QTest::qWait(700);  // the sidebar's width and the overlay's fade run on Qt's timer
        return window->grab().toImage();
    }
    void save(const QImage& image, const char* name) {
        const QString path =
            QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    std::unique_ptr<AppWindow> window;
};

TEST_F(InstanceScreenshots, TheTableWithTotalsASelectionAndTheBulkBar) {
    sidebar.setKey(kInstancesKey);
    selectedVmsProvider(providers).set({"alpha", "beta"});
    save(picture(), "kestrovan_instances_table.png");
}

TEST_F(InstanceScreenshots, TheTableWithThePointerOnANameAndItsTip) {
    sidebar.setKey(kInstancesKey);
    auto* screen = qobject_cast<VmTableScreen*>(window->page(kInstancesKey));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->vms(), nullptr);
    VmTableView* table = screen->vms()->table();
    VmTableModel* model = screen->vms()->model();
    TestClock::settle();
    const QModelIndex beta = model->index(1, int(model->columnNames().indexOf(kNameColumn)));
    const QRect text =
        VmTableDelegate::nameLinkRect(table->visualRect(beta), "beta", table->font());
    QTest::mouseMove(table->viewport(), text.center());
    QHelpEvent help(QEvent::ToolTip, text.center(), table->viewport()->mapToGlobal(text.center()));
    QApplication::sendEvent(table->viewport(), &help);
    ASSERT_NE(Tooltip::shown(), nullptr);
    QImage image = picture();
    // The tip is a window of its own: drawn where it shows, inside the window.
    QPainter painter(&image);
    painter.drawPixmap(window->mapFromGlobal(Tooltip::shown()->pos()), Tooltip::shown()->grab());
    painter.end();
    Tooltip::hideText();
    save(image, "kestrovan_instances_hovered_name.png");
}

TEST_F(InstanceScreenshots, TheDeleteQuestion) {
    sidebar.setKey(kInstancesKey);
    selectedVmsProvider(providers).set({"beta"});
    auto* screen = qobject_cast<VmTableScreen*>(window->page(kInstancesKey));
    ASSERT_NE(screen, nullptr);
    QPushButton* remove = screen->vms()->bulkBar()->button(VmAction::Delete);
    QTest::mouseClick(remove, Qt::LeftButton);
    auto* dialog = window->findChild<DeleteInstanceDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // The window with its own barrier, then the dialog's window where it shows.
    QImage image = picture();
    QPainter painter(&image);
    painter.drawPixmap(window->mapFromGlobal(dialog->pos()), dialog->grab());
    painter.end();
    dialog->reject();
    save(image, "kestrovan_delete_question.png");
}

TEST_F(InstanceScreenshots, TheEmptyState) {
    nlohmann::json state = daemon->state();
    state["instances"] = nlohmann::json::array();
    daemon->setState(state);
    poll();
    sidebar.setKey(kInstancesKey);
    save(picture(), "kestrovan_instances_empty.png");
}

TEST_F(InstanceScreenshots, AnInstancePagesDetailsAndItsActionsMenu) {
    sidebar.setKey(instanceKey("alpha"));
    vmScreenLocationProvider(providers, "alpha")->set(VmDetailsLocation::Details);
    auto* page = qobject_cast<VmDetailsScreen*>(window->page(instanceKey("alpha")));
    ASSERT_NE(page, nullptr);
    save(picture(), "kestrovan_instance_details.png");

    VmActionButtons* actions = page->header()->actions();
    QMenu* menu = actions->actionsMenu();
    menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QImage image = picture();
    // The menu is a window of its own: drawn under its button, inside the window.
    const QPoint under = actions->mapTo(window.get(), QPoint(0, actions->height()));
    QPainter painter(&image);
    painter.drawPixmap(QPoint(std::min(under.x(), window->width() - menu->width()), under.y()),
                       menu->grab());
    painter.end();
    save(image, "kestrovan_instance_actions_menu.png");
    menu->hide();
}

}  // namespace
}  // namespace kestrovan::test
