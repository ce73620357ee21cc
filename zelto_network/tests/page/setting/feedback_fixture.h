#pragma once

#include "page/setting/bug_controller.h"
#include "page/setting/bug_page.h"
#include "page/setting/bug_title_view.h"
#include "page/setting/feedback_form.h"
#include "page/setting/feedback_list_page.h"
#include "page/setting/picture_grid.h"
#include "page/setting/setting_card.h"
#include "page/setting/suggest_type_dialog.h"

#include "common/test_clock.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "services/global_service.h"
#include "support/api_stand_in.h"
#include "support/dialog_answers.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/translated_text.h"
#include "utils/log_service.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/message_dialog.h"
#include "widgets/network_image.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// The help and feedback tab in a window of its own against the API stand-in: the
// identity stored by a storage binding, a picture picker driven like a user, and the
// texts of the toasts the tab shows.
namespace feedback_testing {

using Json = nlohmann::ordered_json;
using testing_support::runTask;
using testing_support::tr;
using testing_support::waitUntil;

inline std::string str(const QString& text) { return text.toStdString(); }

class FeedbackFixture : public ::testing::Test {
protected:
    static constexpr const char* kCode = "T3-7F3A9C";

    void SetUp() override {
        Registry::instance().clear();
        ASSERT_TRUE(api.folders().copyShippedConfig());
        ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
        Registry& registry = Registry::instance();
        locale = &registry.put(std::make_unique<LocaleController>());
        runTask(locale->changeLocale(QStringLiteral("en"), QStringLiteral("US")));
        global = &registry.put(std::make_unique<GlobalService>());
        global->agentId = QStringLiteral("agent-42");
        PreferencesHelper::setString(QStringLiteral("userCode"), QString::fromLatin1(kCode));
        PreferencesHelper::setString(QStringLiteral("userAddress"),
                                     QStringLiteral("user@example.com"));
        window.setFixedSize(1400, 788);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override {
        ToastHelper::dismiss();
        closePage();
        Registry::instance().clear();
    }

    // The tab as the settings shell shows it; the controller made at the first build.
    BugPage& openPage() {
        page = new BugPage;
        window.layout()->addWidget(page);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        controller = &BugController::find();
        settle();
        return *page;
    }
    void closePage() {
        delete page;
        page = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A later start of the client: a new controller reads the identity again.
    BugPage& reopenWithNewController() {
        closePage();
        Registry::instance().remove<BugController>();
        return openPage();
    }

    // Lets the stand-in's replies and the deferred deletions arrive.
    void settle(int ms = 150) {
        QTest::qWait(ms);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool waitFor(const std::function<bool()>& done, int guardMs = 10000) {
        const bool reached = waitUntil(done, guardMs);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return reached;
    }

    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // The view shown: replaced views wait hidden for their deletion.
    template <class View>
    View* shownView() const {
        if (!page) return nullptr;
        for (View* view : page->content()->findChildren<View*>())
            if (!view->isHidden()) return view;
        return nullptr;
    }
    FeedbackForm* form() const { return shownView<FeedbackForm>(); }
    FeedbackListPage* list() const { return shownView<FeedbackListPage>(); }
    PageTitleView* cards() const { return qobject_cast<PageTitleView*>(page->content()); }

    // Opens a form from the cards: 1 bug report, 2 suggestion.
    FeedbackForm& openForm(int card) {
        click(cards()->button(card));
        settle();
        return *form();
    }

    // Types `text` key by key; a line break is the Return key.
    static void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(field, Qt::Key_Return);
            for (const QChar c : lines[i]) {
                if (c.unicode() < 0x80)
                    QTest::keyClick(field, c.toLatin1());
                else  // a key that only carries its text, as an input method gives it
                    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c),
                                        Qt::NoModifier);
            }
        }
    }

    // The open picture picker, once it is on screen.
    static QFileDialog* openPicker() {
        QFileDialog* found = nullptr;
        waitUntil(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QFileDialog*>(widget);
                        dialog && dialog->isVisible())
                        found = dialog;
                for (auto* dialog : QApplication::activeWindow()
                                        ? QApplication::activeWindow()->findChildren<QFileDialog*>()
                                        : QList<QFileDialog*>())
                    if (dialog->isVisible()) found = dialog;
                return found != nullptr;
            },
            5000);
        return found;
    }
    static void choose(QFileDialog* dialog, const QString& file) {
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(file);
        QMetaObject::invokeMethod(dialog, "accept");
    }
    // Taps a tile and picks `file` in the picker.
    void pickInto(int tile, const QString& file) {
        click(form()->pictures()->tiles().at(tile));
        choose(openPicker(), file);
    }
    // Picks `file` into the empty tile and waits for the upload to fill it.
    void uploadPicture(const QString& file) {
        const qsizetype before = controller->state().pictures.size();
        pickInto(static_cast<int>(before - 1), file);
        ASSERT_TRUE(waitFor([&] { return controller->state().pictures.size() == before + 1; }));
    }

    // A real picture of `side` pixels: noise when `large`, so that its PNG is big enough to
    // go up in many pieces.
    QString writePicture(const QString& name, QColor color, int side = 120, bool large = false) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(color);
        if (large) {
            quint32 seed = 12345;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    image.setPixel(x, y, seed | 0xFF000000u);
                }
        } else {
            QPainter painter(&image);
            painter.setBrush(QColor(255, 255, 255, 160));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRect(side / 4, side / 4, side / 2, side / 2));
        }
        const QString path = QDir(api.folders().documents()).filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // The toast on screen: its message, or empty.
    static QString toastMessage() {
        ToastView* toast = ToastHelper::current();
        return toast && toast->isVisible() ? toast->message() : QString();
    }
    static QString toastTitle() {
        ToastView* toast = ToastHelper::current();
        return toast ? toast->title() : QString();
    }

    QList<Json> reportsSent() {
        QList<Json> bodies;
        for (const auto& request :
             api.server().requestsTo(QStringLiteral("/api/v1/user/bugs/report")))
            bodies << Json::parse(request.body.toStdString());
        return bodies;
    }

    // The log service's storage-side folder `t3` with these files.
    void writeStorageLog(const QString& name, const QList<LogEntry>& entries) {
        QByteArray text;
        for (const LogEntry& entry : entries)
            text += QByteArray::fromStdString(entry.toJsonLine()) + '\n';
        TempFolders::writeFile(LogService::getLogDir(QStringLiteral("t3")).value(), name, text);
    }

    TestClock clock;
    ApiStandIn api;
    QWidget window;
    testing_support::DialogAnswers dialogAnswers;
    BugPage* page = nullptr;
    BugController* controller = nullptr;
    LocaleController* locale = nullptr;
    GlobalService* global = nullptr;
};

}  // namespace feedback_testing
