#pragma once

#include "common/result.h"
#include "utils/preference_keys.h"

#include <QString>

#include <optional>

// The node client's one preference store: texts, booleans and integers in
// "shared_preferences.json" in the application-support folder. Every write replaces
// the file atomically, so a crash leaves the old or the new content, never a mix.
// Usable from any thread.
class PreferencesHelper {
public:
    PreferencesHelper() = delete;

    // The store's file in the current application-support folder.
    static QString filePath();

    // Opens the store once. A failure when it is already open or its file exists but
    // cannot be read as a store (no JSON map, or one nested too deeply to handle);
    // start-up then deletes the file and calls this again. A missing file is an empty
    // store.
    static Result<> init();
    // Forgets the opened store, so that the next `init` reads the file again (the
    // application-support folder changed). A run of the client opens its store once and
    // never closes it; the test fixtures do, between the starts that each of them runs
    // in one process over a folder of its own.
    static void close();
    static bool isOpen();

    // None when the key is absent, holds another type or the store is not open.
    // `bindKey` and `userCode` are unsealed here; a value that no longer opens reads as none.
    static std::optional<QString> getString(const QString& key);
    static std::optional<bool> getBool(const QString& key);
    static std::optional<int> getInt(const QString& key);

    // False when the store is not open or the file could not be written; the store
    // then keeps its previous value. `bindKey` and `userCode` (the storage binding code)
    // are sealed for the user before they are stored and never reach the file in plain text.
    static bool setString(const QString& key, const QString& value);
    static bool setBool(const QString& key, bool value);
    static bool setInt(const QString& key, int value);
    static bool remove(const QString& key);

    // The stored value, or the key's absent value.
    static QString value(const TextPreference& pref);
    static bool value(const BoolPreference& pref);
    static int value(const IntPreference& pref);
};
