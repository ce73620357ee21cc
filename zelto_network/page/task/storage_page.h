#pragma once

#include <QWidget>

namespace async {
class ExclusiveAction;
}

class GlyphButton;
class NodeImage;
class NodeSwitch;
class QLabel;
class StorageController;

// The storage card of the task page: the node picture, its introduction, the unit pill and
// the switch, which follows whether the storage node runs. It redraws when the run state's
// running or online flag changes, and retranslates on a language change.
class StoragePage : public QWidget {
    Q_OBJECT
public:
    explicit StoragePage(QWidget* parent = nullptr);

    StorageController& controller() const { return _controller; }
    NodeSwitch* nodeSwitch() const { return _switch; }
    NodeImage* nodeImage() const { return _image; }
    GlyphButton* settingsButton() const { return _settings; }
    GlyphButton* infoButton() const { return _info; }
    GlyphButton* revenueButton() const { return _revenue; }

private:
    void refresh();
    void retranslate();
    void onSwitch();

    StorageController& _controller;
    GlyphButton* _settings;
    GlyphButton* _info;
    GlyphButton* _revenue;
    NodeImage* _image;
    QLabel* _description;
    NodeSwitch* _switch;
    // The switch's start, once at a time.
    async::ExclusiveAction* _starting;
};
