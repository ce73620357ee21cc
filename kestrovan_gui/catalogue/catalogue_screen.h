#pragma once

// The catalogue, the GUI's start page: a welcome, then the images the daemon can
// launch as cards in the catalogue order (a spinner while they load, the error with
// "Refresh" when the daemon's answer failed). A card's "Launch" starts a quick launch
// with the defaults and a generated name; its settings button slides the launch form
// in from the right edge, over the page.

#include "generated/protocol.h"
#include "launch/launch_form.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kestrovan {

class ImageCard;
class ProviderContainer;
class SidebarState;

class CatalogueScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSlideDuration = 260;

    CatalogueScreen(ProviderContainer& container, SidebarState& sidebar, QWidget* parent = nullptr);
    ~CatalogueScreen() override;

    // The cards shown, in order.
    QList<ImageCard*> cards() const;
    // What the image area shows: the spinner, the failure or the cards.
    enum class Area { Loading, Failed, Images };
    Area area() const;
    QString failureText() const;
    QPushButton* refreshButton() const { return m_refresh; }

    // The quick launch of a card.
    void quickLaunch(const FindReply_ImageInfo& image);
    // The launch form for the image, sliding in; nothing while it is open.
    LaunchForm* launchForm() const { return m_form; }
    void openLaunchForm(const FindReply_ImageInfo& image);
    void closeLaunchForm();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void imagesChanged();
    void showCards();

    ProviderContainer& m_container;
    SidebarState& m_sidebar;
    QStackedWidget* m_area = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_refresh = nullptr;
    QWidget* m_cardsPage = nullptr;
    QWidget* m_grid = nullptr;
    QPointer<LaunchForm> m_form;
};

}  // namespace kestrovan
