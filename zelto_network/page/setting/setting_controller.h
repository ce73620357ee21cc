#pragma once

#include "utils/observable.h"

#include <QObject>

// The settings shell's selected tab: 0 storage, 1 PCDN, 2 logs, 3 help and feedback,
// 4 About. One instance, found by type, lives for the whole run, so other screens can
// open a given tab and the shell reopens on the last one. Never stored.
class SettingController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingController)
public:
    explicit SettingController(QObject* parent = nullptr) : QObject(parent) {}

    // Any number is taken: an index outside the tabs shows an empty pane.
    void onChangeIndex(int index) { this->index.set(index); }

    Observable<int> index{0};

    // The registered controller, registered lazily on the first call.
    static SettingController& find();
};
