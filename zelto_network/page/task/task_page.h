#pragma once

#include <QWidget>

class PcdnPage;
class QLabel;
class StoragePage;

// Page 1 of the window shell: the storage card and the PCDN card side by side, and the
// node requirements at the bottom right.
class TaskPage : public QWidget {
    Q_OBJECT
public:
    explicit TaskPage(QWidget* parent = nullptr);

    StoragePage* storagePage() const { return _storage; }
    PcdnPage* pcdnPage() const { return _pcdn; }
    QLabel* requirements() const { return _requirements; }

signals:
    // A card's settings button: the shell shows the settings page with `tab` selected.
    void settingsRequested(int tab);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    StoragePage* _storage;
    PcdnPage* _pcdn;
    QLabel* _requirements;
};
