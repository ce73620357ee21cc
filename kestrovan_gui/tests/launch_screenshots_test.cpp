// Pictures of the catalogue and the launch for review, in the window at its default
// size: the catalogue's cards; the launch form with a name the rules refuse, with a
// pending mount and the mount editor open, and the question Escape asks in a changed
// form; a launch downloading its image, with its card in the stack and its placeholder in
// the list, and one that is up and running; the catalogue when the images cannot be found.

#include "controls/confirmation_dialog.h"
#include "daemon_info.h"
#include "launch/launch_form.h"
#include "launch_screens_support.h"
#include "mounts/spec_input.h"
#include "shell/app_window.h"
#include "vm_details/vm_details_screen.h"
#include "vm_table/vm_table_screen.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>

namespace kestrovan::test {
namespace {

class LaunchScreenshots : public LaunchScreensTest {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)); }
    void SetUp() override {
        LaunchScreensTest::SetUp();
        stack.hide();
        window =
            std::make_unique<AppWindow>(providers, sidebar, [this](const QString& key) -> QWidget* {
                if (key == kCatalogueKey) return new CatalogueScreen(providers, sidebar);
                if (key == kInstancesKey) return new VmTableScreen(providers, sidebar);
                if (const auto name = sidebarVmName(key))
                    return new VmDetailsScreen(providers, *name);
                return new QWidget;
            });
        window->resize(1400, 822);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseMove(window.get(), QPoint(900, 400));
        sidebar.setExpanded(false);
        clock.advance(kImagesMinimumWait);
        ASSERT_TRUE(
            waitUntil([this] { return catalogue()->area() == CatalogueScreen::Area::Images; }));
    }
    void TearDown() override {
        window.reset();
        LaunchScreensTest::TearDown();
    }
    CatalogueScreen* catalogue() const {
        return qobject_cast<CatalogueScreen*>(window->page(kCatalogueKey));
    }
    QImage picture() {
        QTest::mouseMove(window.get(), QPoint(900, 400));
        sidebar.setExpanded(false);
        QTest::qWait(700);  // the sidebar, the panel's slide and the spinners run on Qt's timer
        return window->grab().toImage();
    }
    void save(const QImage& image, const char* name) {
        const QString path =
            QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    std::unique_ptr<AppWindow> window;
};

TEST_F(LaunchScreenshots, TheCatalogue) { save(picture(), "kestrovan_catalogue.png"); }

TEST_F(LaunchScreenshots, TheLaunchFormWithARefusedName) {
    catalogue()->openLaunchForm(catalogue()->cards()[0]->image());
    LaunchForm* form = catalogue()->launchForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(waitUntil([this] { return daemonInfoProvider(providers).get().has_value(); }));
    QTest::keyClicks(form->nameInput()->field(), QStringLiteral("2fast"));
    ASSERT_EQ(form->nameInput()->errorText(), QStringLiteral("Name must start with a letter"));
    save(picture(), "kestrovan_launch_form_invalid_name.png");
}

TEST_F(LaunchScreenshots, TheLaunchFormsMountsWithTheEditorOpen) {
    catalogue()->openLaunchForm(catalogue()->cards()[0]->image());
    LaunchForm* form = catalogue()->launchForm();
    ASSERT_NE(form, nullptr);
    click(form->addMountButton());
    click(form->saveMountButton());
    click(form->addMountButton());
    clock.advance(LaunchForm::kScrollDelay);
    save(picture(), "kestrovan_launch_form_mounts.png");
}

TEST_F(LaunchScreenshots, EscapeInAChangedLaunchFormAsksFirst) {
    catalogue()->openLaunchForm(catalogue()->cards()[0]->image());
    LaunchForm* form = catalogue()->launchForm();
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->nameInput()->field(), QStringLiteral("dev-box"));
    QTest::keyClick(form->nameInput()->field(), Qt::Key_Escape);
    ConfirmationDialog* question = form->discardDialog();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
    // The window with its own barrier, then the question's window where it shows.
    QImage image = picture();
    QPainter painter(&image);
    painter.drawPixmap(window->mapFromGlobal(question->pos()), question->grab());
    painter.end();
    question->reject();
    save(image, "kestrovan_launch_form_discard_question.png");
}

TEST_F(LaunchScreenshots, ALaunchDownloadingItsImage) {
    daemon->setLaunchStepTime(60s);
    catalogue()->quickLaunch(catalogue()->cards()[0]->image());
    ASSERT_TRUE(waitUntil(
        [this] { return !launches().empty() && launches()[0]->statusLine().cancellable; }));
    sidebar.setKey(kInstancesKey);
    save(picture(), "kestrovan_launch_in_progress.png");
    daemon->shutdown();
}

TEST_F(LaunchScreenshots, ALaunchThatIsUpAndRunning) {
    catalogue()->quickLaunch(catalogue()->cards()[0]->image());
    ASSERT_TRUE(waitUntil([this] {
        return !launches().empty() && launches()[0]->phase() == LaunchOperation::Phase::Succeeded;
    }));
    save(picture(), "kestrovan_launch_done.png");
}

TEST_F(LaunchScreenshots, TheCatalogueWhenTheImagesCannotBeFound) {
    daemon->failMethod("find", grpc::StatusCode::INTERNAL, "image server down", 1);
    imagesProvider(providers).refresh();
    clock.advance(kImagesMinimumWait);
    ASSERT_TRUE(waitUntil([this] { return catalogue()->area() == CatalogueScreen::Area::Failed; }));
    save(picture(), "kestrovan_catalogue_failed.png");
}

}  // namespace
}  // namespace kestrovan::test
