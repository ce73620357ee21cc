#pragma once

// The GUI's own preferences ("onAppClose", "hotkey"): a small key-value file of
// texts, loaded once at start-up and written atomically after each change (at the
// latest when the event loop quits), and the cells that show them, one per key.

#include "common/result.h"
#include "providers.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kestrovan {

class GuiPreferenceStore : public QObject {
    Q_OBJECT
public:
    // The store of `filePath`; a missing file is an empty store, an unreadable one a
    // failure.
    static Result<std::shared_ptr<GuiPreferenceStore>> load(const QString& filePath);
    // gui_preferences.json in the application-support folder.
    static QString defaultFilePath();

    std::optional<QString> value(const QString& key) const;
    // Keeps the text at once and writes the file from the event loop, without waiting;
    // what is pending when the event loop quits is written then.
    void store(const QString& key, const QString& text);
    // Writes what is pending now; a failure is also signalled as `writeFailed`.
    Result<> flush();
    const QString& filePath() const { return m_filePath; }

Q_SIGNALS:
    // The file could not be written; the value stays in memory.
    void writeFailed(const QString& reason);

private:
    GuiPreferenceStore(QString filePath, QJsonObject values);
    void write();

    QString m_filePath;
    QJsonObject m_values;
    bool m_writePending = false;
};

using GuiSettingCell = Cell<std::optional<QString>>;

// What closing the window does: "nothing", "stop", or (unset too) "ask".
inline const QString kOnAppCloseKey = QStringLiteral("onAppClose");

// Start-up hands in the store it loaded; before that every GUI setting fails as an
// unimplemented operation.
void provideGuiPreferences(ProviderContainer& container,
                           std::shared_ptr<GuiPreferenceStore> preferences);
Result<std::shared_ptr<GuiSettingCell>> guiSettingProvider(ProviderContainer& container,
                                                           const QString& key);
// Stores the text and shows it in the key's cell.
Result<> setGuiSetting(ProviderContainer& container, const QString& key, const QString& text);
// Writes the stored texts now, for a choice that must be on disk before the window goes.
Result<> flushGuiSettings(ProviderContainer& container);

}  // namespace kestrovan
