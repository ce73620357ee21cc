#pragma once

#include <QWidget>

// Tab 4 of the settings: the full-update panel in its About mode, centred. Its button
// opens the panel's download mode as a modal dialog.
class SettingAbout : public QWidget {
    Q_OBJECT
public:
    explicit SettingAbout(QWidget* parent = nullptr);
};
