#pragma once

#include <QWidget>

class CountdownTimer;
class QLabel;
class QLineEdit;
class QPushButton;
class SetStorageController;
class StoragePathLink;

// Tab 0 of the settings: the quota card, the migration card and the free-up card. The
// view keeps no state: everything it shows lives in the registered controller's state.
class SetStoragePage : public QWidget {
    Q_OBJECT
public:
    explicit SetStoragePage(QWidget* parent = nullptr);
    ~SetStoragePage() override;

    QLineEdit* quotaField() const { return _quotaField; }
    QPushButton* saveButton() const { return _saveButton; }
    QPushButton* changeButton() const { return _changeButton; }
    // The storage folder under the migration card's title; a click opens it.
    QLabel* pathLink() const;
    QPushButton* freeUpButton() const { return _freeUpButton; }
    CountdownTimer* countdown() const { return _countdown; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshFreeUp();

    SetStorageController& _controller;
    QLabel* _quotaValue;
    QLineEdit* _quotaField;
    QPushButton* _saveButton;
    StoragePathLink* _pathLabel;
    QPushButton* _changeButton;
    QLabel* _usedLabel;
    QWidget* _freeUpArea;
    QWidget* _spinner;
    QWidget* _countdownRow;
    CountdownTimer* _countdown = nullptr;
    QPushButton* _freeUpButton;
    bool _visible = false;
};
