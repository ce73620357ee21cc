#pragma once

// One image of the catalogue: a bordered box 275 pixels high with the guest system's
// logo, "<os> <release>" in bold, the publisher with its verified badge, the codename,
// and the buttons "Launch" (a quick launch) and settings (the launch form). An image
// without any alias cannot be launched: its buttons are disabled.

#include "generated/protocol.h"

#include <QFrame>

class QPushButton;

namespace kestrovan {

class ImageCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int kHeight = 275;

    explicit ImageCard(FindReply_ImageInfo image, QWidget* parent = nullptr);

    const FindReply_ImageInfo& image() const { return m_image; }
    // The card's texts from top to bottom.
    QStringList texts() const;
    QPushButton* launchButton() const { return m_launch; }
    QPushButton* settingsButton() const { return m_settings; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void launchClicked();
    void settingsClicked();

private:
    FindReply_ImageInfo m_image;
    QPushButton* m_launch = nullptr;
    QPushButton* m_settings = nullptr;
};

}  // namespace kestrovan
