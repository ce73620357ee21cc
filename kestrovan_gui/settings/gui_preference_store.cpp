/*
 * Holds the preferences as one JSON object in memory and writes that whole object back to its
 * file. A change only marks the store as pending and queues a write. The queued call, the
 * application's quit and a direct flush all end in flush(), which does nothing unless the mark is
 * set. The container keeps the store in one named slot, and the free functions fail until
 * provideGuiPreferences() has filled it. The store does not announce changed values, so cells stay
 * current only when changes go through setGuiSetting().
 */
#include "settings/gui_preference_store.h"

#include "logger.h"
#include "notifications/notifications_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace kestrovan {

namespace {
// The file holds a handful of short texts; anything larger is not ours.
constexpr qint64 kMaxFileSize = 1 << 20;

const QString kStoreCell = QStringLiteral("guiPreferences");

using StoreHolder = Held<std::shared_ptr<GuiPreferenceStore>>;

// The functions below reach the store through this slot, so its name and type are spelled once. A
// null value in it means that no store has been provided.
StoreHolder& holder(ProviderContainer& container) {
    return container.held<std::shared_ptr<GuiPreferenceStore>>(kStoreCell);
}
}  // namespace

GuiPreferenceStore::GuiPreferenceStore(QString filePath, QJsonObject values)
    : m_filePath(std::move(filePath)), m_values(std::move(values)) {
    // The window's end quits the event loop before a queued write runs: the last choice
    // ("onAppClose" as the window closes) reaches the file all the same.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &GuiPreferenceStore::write);
}

QString GuiPreferenceStore::defaultFilePath() {
    return QDir(logging::applicationSupportFolder())
        .filePath(QStringLiteral("gui_preferences.json"));
}

Result<std::shared_ptr<GuiPreferenceStore>> GuiPreferenceStore::load(const QString& filePath) {
    QJsonObject values;
    QFile file(filePath);
    if (file.exists()) {
        // Checked before reading, so that an oversized file is not pulled into memory. A file of
        // exactly 1048576 bytes still passes.
        if (file.size() > kMaxFileSize)
            return fail(QStringLiteral("The preferences file %1 is too large").arg(filePath));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            return fail(QStringLiteral("The preferences file %1 is damaged: %2 at byte %3")
                            .arg(filePath, error.errorString())
                            .arg(error.offset));
        if (!document.isObject())
            return fail(
                QStringLiteral("The preferences file %1 is not a JSON object").arg(filePath));
        values = document.object();
    }
    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<GuiPreferenceStore>(new GuiPreferenceStore(filePath, std::move(values)));
}

// An absent key and an entry that is not a JSON string both read as unset, while an empty string
// counts as a value. A non-string entry stays in m_values and is written back with the rest until
// store() replaces it.
std::optional<QString> GuiPreferenceStore::value(const QString& key) const {
    const QJsonValue found = m_values.value(key);
    if (!found.isString()) return std::nullopt;
    return found.toString();
}

// Changes made in one turn of the event loop share one write: storing "hotkey" and then
// "onAppClose" queues a single call, and the file gets both texts because write() reads m_values
// only when it runs.
void GuiPreferenceStore::store(const QString& key, const QString& text) {
    m_values.insert(key, text);
    if (m_writePending) return;
    m_writePending = true;
    QMetaObject::invokeMethod(this, &GuiPreferenceStore::write, Qt::QueuedConnection);
}

void GuiPreferenceStore::write() { (void)flush(); }

Result<> GuiPreferenceStore::flush() {
    if (!m_writePending) return {};
    // Cleared before the attempt, so that a store() after a failure can queue a write again. That
    // write carries the texts that failed here too, since the whole object goes out each time. It
    // also turns a write still queued after a direct flush into a no-op.
    m_writePending = false;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // QSaveFile fills a temporary file and replaces the real one in commit(), so a failure at any
    // step keeps the previous preferences. A folder that could not be created shows up here as a
    // failed open.
    QSaveFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(m_values).toJson()) >= 0 &&
        file.commit())
        return {};
    Logger::warning(QStringLiteral("Cannot write %1: %2").arg(m_filePath, file.errorString()));
    Q_EMIT writeFailed(file.errorString());
    return fail(file.errorString());
}

// Puts a store in place of the current one; null takes it away, and GUI settings fail again. The
// old store may live on through another shared pointer, so its link to the notifications is cut
// first. With the slot as the receiver, the new link also ends when the slot goes.
void provideGuiPreferences(ProviderContainer& container,
                           std::shared_ptr<GuiPreferenceStore> preferences) {
    StoreHolder& kept = holder(container);
    if (kept.value) QObject::disconnect(kept.value.get(), nullptr, &kept, nullptr);
    kept.value = std::move(preferences);
    if (!kept.value) return;
    // A setting that looks stored but is gone at the next start: the user is told.
    QObject::connect(kept.value.get(), &GuiPreferenceStore::writeFailed, &kept,
                     [&container, file = kept.value->filePath()](const QString& reason) {
                         notificationsProvider(container)->addError(
                             reason, [&file](const QString& error) {
                                 return QString(QStringLiteral("Failed to save the settings to ") +
                                                file + QStringLiteral(": ") + error);
                             });
                     });
}

Result<std::shared_ptr<GuiSettingCell>> guiSettingProvider(ProviderContainer& container,
                                                           const QString& key) {
    const std::shared_ptr<GuiPreferenceStore> preferences = holder(container).value;
    if (!preferences) return fail(QStringLiteral("Unimplemented operation"));
    // The stored text is only the starting value of a new cell. Later texts are set by
    // setGuiSetting().
    return container.family<GuiSettingCell>(QStringLiteral("guiSettingProvider"), key, [&] {
        return std::make_unique<GuiSettingCell>(preferences->value(key));
    });
}

// A failed write is reported twice: as the result for the caller, and through writeFailed as a
// notification.
Result<> flushGuiSettings(ProviderContainer& container) {
    const std::shared_ptr<GuiPreferenceStore> preferences = holder(container).value;
    if (!preferences) return fail(QStringLiteral("Unimplemented operation"));
    return preferences->flush();
}

// Success means that the text is kept in memory and its write is pending, not that it is on disk.
// A later write failure arrives through writeFailed.
Result<> setGuiSetting(ProviderContainer& container, const QString& key, const QString& text) {
    const std::shared_ptr<GuiPreferenceStore> preferences = holder(container).value;
    if (!preferences) return fail(QStringLiteral("Unimplemented operation"));
    preferences->store(key, text);
    // A key without a cell needs no update, because a cell made later starts from the text just
    // stored.
    if (container.hasFamilyMember(QStringLiteral("guiSettingProvider"), key))
        (*guiSettingProvider(container, key))->set(text);
    return {};
}

}  // namespace kestrovan
