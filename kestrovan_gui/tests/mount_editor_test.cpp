// The mount editor and the form controls it is made of, driven like a user over the
// stand-in native library: the rules of both directories, the default target that
// follows the host directory, the request it saves, the directory picker, and the
// clipped host field.

#include "ffi.h"
#include "grpc_test_support.h"
#include "mounts/clipping_text_field.h"
#include "mounts/editable_mount_point.h"
#include "mounts/elided_label.h"
#include "mounts/spec_input.h"
#include "notifications/notifications_state.h"
#include "providers.h"
#include "settings/client_settings.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kestrovan::test {
namespace {

// Each test gets its own configuration file, provider container and editor. The requests that the
// editor saves are collected in the fixture, where the tests read them.
class MountEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The host user, the host group and the default id are three different numbers, so a
        // mapping that mixes them up shows in the saved request.
        writeConfig(
            {{"mount_root", "/home/ubuntu"}, {"uid", 1001}, {"gid", 1002}, {"default_id", 1000}});
        provideTarnelFfi(providers, library);
        notifications = notificationsProvider(providers);
    }
    // The editor goes first because its onSaved callback writes to a vector declared after it,
    // which would otherwise be destroyed before it. Unsetting the variable keeps this
    // configuration out of later tests.
    void TearDown() override {
        editor.reset();
        qunsetenv("FAKE_TARNEL_FFI_CONFIG");
    }

    void writeConfig(const nlohmann::json& config) {
        const QString path = dir.filePath(QStringLiteral("fake_tarnel_ffi.json"));
        qputenv("FAKE_TARNEL_FFI_CONFIG", path.toUtf8());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(config.dump()));
    }

    // Shows a new editor in place of the previous one, so a reference from an earlier call is dead
    // afterwards. Without an initial source the host field starts empty. The existing targets are
    // the guest paths that validation treats as taken.
    EditableMountPoint& open(std::optional<QString> initialSource, QStringList existing = {}) {
        EditableMountPoint::Fields fields;
        fields.initialSource = std::move(initialSource);
        fields.existingTargets = std::move(existing);
        fields.onSaved = [this](const MountRequest& request) { saved.push_back(request); };
        editor = std::make_unique<EditableMountPoint>(providers, std::move(fields));
        editor->resize(700, 120);
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        return *editor;
    }

    // Types into the host field the way a user does: a click opens its edit view.
    void typeSource(const QString& text) {
        ClippingTextField* source = editor->sourceField();
        QTest::mouseClick(source->clippedView(), Qt::LeftButton);
        ASSERT_FALSE(source->clipped());
        QLineEdit* field = source->editor()->field();
        // Selecting and deleting first makes the call replace the old text. It also means that an
        // empty argument still edits the field, leaving it blank, because keyClicks types nothing
        // for an empty string.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void typeTarget(const QString& text) {
        QLineEdit* field = editor->targetField()->field();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // Validates and, only when valid, saves: what the sections' "Save" does.
    bool submit() {
        if (!editor->validate()) return false;
        editor->save();
        return true;
    }

    QTemporaryDir dir;
    ProviderContainer providers;
    ffi::TarnelFfi library{{std::filesystem::path(FAKE_TARNEL_FFI).parent_path()},
                           QStringLiteral("libtarnel_ffi.so")};
    std::shared_ptr<NotificationsCell> notifications;
    std::unique_ptr<EditableMountPoint> editor;
    // Filled by onSaved, one entry per request. An empty vector after save() means that the form
    // refused.
    std::vector<MountRequest> saved;
};

TEST_F(MountEditor, RulesOfBothDirectories) {
    struct Case {
        const char* source;
        const char* target;
        QStringList existing;
        // No value means that the field must show no error, which is not the same as an empty
        // error text.
        std::optional<QString> sourceError;
        std::optional<QString> targetError;
    };
    const QString empty = QStringLiteral("Source cannot be empty");
    const QString used = QStringLiteral("This path is used by another mount");
    // With the host directory C:\data the default target is /home/ubuntu/data. A blank guest field
    // therefore clashes with that path in the list but not with /data, and an explicit /srv
    // clashes with neither. Blanks alone count as an empty source, and a missing source does not
    // put an error on the guest field.
    const Case cases[] = {
        {"", "/data", {}, empty, std::nullopt},
        {"   ", "/data", {}, empty, std::nullopt},
        {"C:\\data", "/data", {"/data"}, std::nullopt, used},
        {"C:\\data", "", {"/home/ubuntu/data"}, std::nullopt, used},  // the default target is used
        {"C:\\data", "", {"/data"}, std::nullopt, std::nullopt},
        {"C:\\data", "/srv", {"/data", "/home/ubuntu/data"}, std::nullopt, std::nullopt},
        {"", "", {}, empty, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.source) + " -> " + each.target);
        open(std::nullopt, each.existing);
        typeSource(QString::fromUtf8(each.source));
        typeTarget(QString::fromUtf8(each.target));
        const bool valid = editor->validate();
        // The form is valid exactly when neither field reports an error. Rows with a single error
        // also check that the other field stays without one.
        EXPECT_EQ(valid, !each.sourceError && !each.targetError);
        EXPECT_EQ(editor->sourceField()->errorText(), each.sourceError);
        EXPECT_EQ(editor->targetField()->errorText(), each.targetError);
    }
}

TEST_F(MountEditor, HintFollowsTheHostDirectoryAndAnEmptyGuestDirectoryMountsThere) {
    open(QStringLiteral("/home/user"));
    EXPECT_EQ(editor->sourceField()->text(), QStringLiteral("/home/user"));
    // The hint is the configured mount root joined with the last part of the host path: /home/user
    // gives /home/ubuntu/user.
    EXPECT_EQ(editor->targetField()->field()->placeholderText(),
              QStringLiteral("/home/ubuntu/user"));
    typeSource(QStringLiteral("C:\\projects\\site"));
    // Backslashes separate path parts too, although the test's own paths use slashes, so the last
    // part of C:\projects\site is site.
    EXPECT_EQ(editor->defaultTarget(), QStringLiteral("/home/ubuntu/site"));
    EXPECT_EQ(editor->targetField()->field()->placeholderText(),
              QStringLiteral("/home/ubuntu/site"));
    typeTarget(QStringLiteral("  "));  // blank: the default target as well
    ASSERT_TRUE(submit());
    ASSERT_EQ(saved.size(), 1u);
    const MountRequest& request = saved[0];
    EXPECT_EQ(request.source_path(), "C:\\projects\\site");
    ASSERT_EQ(request.target_paths_size(), 1);
    EXPECT_EQ(request.target_paths(0).target_path(), "/home/ubuntu/site");
    EXPECT_EQ(request.target_paths(0).instance_name(), "") << "the caller fills it in";
}

TEST_F(MountEditor, SavedRequestMapsTheHostUserAndGroupToTheDefaultId) {
    open(QStringLiteral("C:\\data"));
    typeTarget(QStringLiteral("/data"));
    ASSERT_TRUE(submit());
    ASSERT_EQ(saved.size(), 1u);
    // The expected message is built field by field and compared in serialised form, so a field the
    // editor sets beyond these would fail the test as well.
    MountRequest expected;
    expected.set_source_path("C:\\data");
    expected.add_target_paths()->set_target_path("/data");
    IdMap* uid = expected.mutable_mount_maps()->add_uid_mappings();
    uid->set_host_id(1001);
    uid->set_instance_id(1000);
    IdMap* gid = expected.mutable_mount_maps()->add_gid_mappings();
    gid->set_host_id(1002);
    gid->set_instance_id(1000);
    EXPECT_EQ(saved[0].SerializeAsString(), expected.SerializeAsString()) << saved[0].DebugString();
    // The expected request leaves the mount type unset and still matches, so CLASSIC is what the
    // type reads as when nobody sets it.
    EXPECT_EQ(saved[0].mount_type(), MountRequest_MountType_CLASSIC);
}

TEST_F(MountEditor, InvalidFormSavesNothingAndItsErrorsFollowTheText) {
    open(std::nullopt);
    EXPECT_EQ(editor->sourceField()->text(), QString());
    // The first validation turns the errors on. From here on they are worked out again with each
    // edit, which is why typing a path below clears the message without another validate().
    EXPECT_FALSE(submit());
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(editor->sourceField()->errorText(), QStringLiteral("Source cannot be empty"));
    typeSource(QStringLiteral("/srv/www"));
    EXPECT_EQ(editor->sourceField()->errorText(), std::nullopt) << "fixed while typing";
    // Saving without validating still never builds a request without a host directory.
    typeSource(QString());
    editor->save();
    EXPECT_TRUE(saved.empty());
}

TEST_F(MountEditor, ClippedHostFieldOpensOnClickAndClipsWhenLeft) {
    const QString longPath =
        QStringLiteral("C:\\Users\\somebody\\Documents\\projects\\a-rather-long-folder-name\\site");
    open(longPath);
    ClippingTextField* source = editor->sourceField();
    // A field that is not being edited shows its clipped view, also right after it was opened with
    // a text.
    EXPECT_TRUE(source->clipped());
    EXPECT_EQ(source->clippedView()->fullText(), longPath);
    // The path is cut in the middle: an ellipsis stands inside while the drive and the last
    // folder, the parts that tell paths apart, stay readable. The full text remains available from
    // the label.
    EXPECT_TRUE(source->clippedView()->text().contains(QStringLiteral("\u2026")))
        << source->clippedView()->text().toStdString();
    EXPECT_TRUE(source->clippedView()->text().startsWith(QStringLiteral("C:\\")));
    EXPECT_TRUE(source->clippedView()->text().endsWith(QStringLiteral("site")));
    QTest::mouseClick(source->clippedView(), Qt::LeftButton);
    EXPECT_FALSE(source->clipped());
    // One click must be enough to type: it swaps the views and also moves the focus into the edit
    // field.
    EXPECT_TRUE(source->editor()->field()->hasFocus());
    editor->targetField()->field()->setFocus();
    EXPECT_TRUE(source->clipped()) << "the focus left the edit field";
}

TEST_F(MountEditor, SelectStartsInTheTypedDirectoryOrElseAtHome) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // QDir takes the home directory from HOME on Unix, so a temporary folder can play its part.
    // The old value is put back at the end of the test.
    qputenv("HOME", home.path().toUtf8());
    struct Case {
        QString typed;
        QString start;
    };
    // The first path exists and is where the picker starts. The second is a missing child of the
    // same folder; the picker then falls back to the home directory, not to the nearest parent
    // that exists.
    const Case cases[] = {{dir.path(), dir.path()},
                          {dir.filePath(QStringLiteral("missing")), home.path()}};
    for (const Case& each : cases) {
        open(each.typed);
        QTest::mouseClick(editor->selectButton(), Qt::LeftButton);
        auto* picker = editor->findChild<QFileDialog*>(QStringLiteral("mount-directory-picker"));
        ASSERT_NE(picker, nullptr);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link, which would make equal folders differ as text.
        EXPECT_EQ(QDir(picker->directory()).canonicalPath(), QDir(each.start).canonicalPath());
        picker->reject();
        EXPECT_EQ(editor->sourceField()->text(), each.typed) << "cancelling changes nothing";
    }
    QTest::mouseClick(editor->selectButton(), Qt::LeftButton);
    auto* picker = editor->findChild<QFileDialog*>(QStringLiteral("mount-directory-picker"));
    ASSERT_NE(picker, nullptr);
    // Emits the picker's signal directly instead of operating the dialog, so the test covers what
    // the editor does with a chosen folder. The path arrives in the field with the platform's
    // separators.
    Q_EMIT picker->fileSelected(home.path());
    EXPECT_EQ(editor->sourceField()->text(), QDir::toNativeSeparators(home.path()));
    picker->reject();
    qputenv("HOME", oldHome);
}

// In the window the picker outlives a section that the poll rebuilds: it goes with its
// editor, and the note says so.
TEST_F(MountEditor, ThePickerClosesWhenItsEditorGoes) {
    QWidget window;
    window.resize(800, 300);
    EditableMountPoint::Fields fields;
    fields.initialSource = dir.path();
    // Created with new and owned by the window, so that the test can delete the editor alone while
    // the window that shows the picker lives on.
    auto* inWindow = new EditableMountPoint(providers, std::move(fields), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Made before the picker opens, so that the note written when the editor goes falls within the
    // watch.
    const LogWatch log;
    QTest::mouseClick(inWindow->selectButton(), Qt::LeftButton);
    // A QPointer turns null when the dialog is destroyed, so the checks after the deletion do not
    // read a dangling pointer.
    const QPointer<QFileDialog> picker =
        window.findChild<QFileDialog*>(QStringLiteral("mount-directory-picker"));
    ASSERT_FALSE(picker.isNull());
    ASSERT_TRUE(picker->isVisible());
    delete inWindow;
    // Directly after the deletion the dialog may still exist, but it must not be visible. Its
    // destruction may need the event loop, which the wait below runs.
    EXPECT_TRUE(picker.isNull() || !picker->isVisible());
    EXPECT_TRUE(waitUntil([&] { return picker.isNull(); }));
    EXPECT_TRUE(log.text().contains(QStringLiteral("mount folder picker: its editor has gone")))
        << log.text().toStdString();
}

TEST_F(MountEditor, SpecInputShowsLabelHintAndCaptionAndSavesItsText) {
    std::vector<QString> savedTexts;
    SpecInput::Fields fields;
    fields.label = QStringLiteral("Name");
    fields.hintText = QStringLiteral("Leave empty for a generated name");
    fields.caption = QStringLiteral("Letters, digits and dashes");
    fields.width = 300;
    fields.autofocus = true;
    // Rejects a leading dash and nothing else, so the text "-x" can be made valid below by
    // removing a single character.
    fields.validator = [](const QString& text) -> std::optional<QString> {
        if (text.startsWith(u'-')) return QStringLiteral("No dash first");
        return std::nullopt;
    };
    fields.onSaved = [&](const QString& text) { savedTexts.push_back(text); };
    SpecInput input(std::move(fields));
    input.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&input));
    EXPECT_EQ(input.width(), 300);
    EXPECT_TRUE(input.field()->hasFocus()) << "autofocus";
    EXPECT_EQ(input.field()->placeholderText(), QStringLiteral("Leave empty for a generated name"));
    QTest::keyClicks(input.field(), QStringLiteral("-x"));
    EXPECT_EQ(input.errorText(), std::nullopt) << "errors show only once the form asked";
    // Until this call the invalid text shows no error. Afterwards the error follows the text, so
    // the edit below clears it without a second validation.
    EXPECT_FALSE(input.validate());
    EXPECT_EQ(input.errorText(), QStringLiteral("No dash first"));
    auto* caption = input.findChild<QLabel*>(QStringLiteral("spec-input-caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isVisible()) << "the caption shows also beside an error";
    EXPECT_EQ(caption->text(), QStringLiteral("Letters, digits and dashes"));
    // Home and Delete remove the dash at the front, which leaves "x". That is the text save()
    // hands over.
    QTest::keyClick(input.field(), Qt::Key_Home);
    QTest::keyClick(input.field(), Qt::Key_Delete);
    EXPECT_EQ(input.errorText(), std::nullopt);
    input.save();
    EXPECT_EQ(savedTexts, std::vector<QString>{QStringLiteral("x")});
}

}  // namespace
}  // namespace kestrovan::test
