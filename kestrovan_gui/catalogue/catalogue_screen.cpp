/*
 * Builds the page once in the constructor, as a fixed header above a stack of three areas, and
 * afterwards switches that stack whenever the images cell changes. Each delivered list replaces
 * the old cards with new ones, whose signals lead to quickLaunch or openLaunchForm. The launch
 * form is not part of any layout: it is a child widget laid over the page, moved by animations and
 * sized by resizeEvent. m_form marks the open form, and a second one is refused until
 * closeLaunchForm clears it.
 */
#include "catalogue/catalogue_screen.h"

#include "catalogue/card_grid_layout.h"
#include "catalogue/image_card.h"
#include "catalogue/images_provider.h"
#include "catalogue/progress_spinner.h"
#include "launch/launch_flow.h"
#include "launch/launch_form.h"
#include "launch/launch_rules.h"
#include "launch/random_name.h"
#include "notifications/notifications_state.h"

#include <QFrame>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

constexpr int kCatalogueMargin = 40;

QLabel* text(const QString& content, int pixelSize, QWidget* parent, bool boldText = false) {
    auto* label = new QLabel(content, parent);
    // Plain text keeps Qt from reading markup into the content, which matters for the failure
    // label, as it shows an error message from outside the page.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(boldText);
    label->setFont(font);
    return label;
}

}  // namespace

CatalogueScreen::CatalogueScreen(ProviderContainer& container, SidebarState& sidebar,
                                 QWidget* parent)
    : QWidget(parent), m_container(container), m_sidebar(sidebar) {
    setObjectName(QStringLiteral("page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCatalogueMargin, 32, kCatalogueMargin, 0);
    column->setSpacing(16);

    auto* welcome = new QWidget(this);
    welcome->setMaximumWidth(500);
    auto* welcomeColumn = new QVBoxLayout(welcome);
    welcomeColumn->setContentsMargins(0, 0, 0, 0);
    welcomeColumn->setSpacing(12);
    QLabel* title = text(QStringLiteral("Welcome to Kestrovan"), 37, welcome);
    title->setObjectName(QStringLiteral("catalogue-title"));
    welcomeColumn->addWidget(title);
    welcomeColumn->addWidget(
        text(QStringLiteral("Get an instant VM or Appliance in seconds. Kestrovan can launch and "
                            "run virtual machines and configure them like a public cloud."),
             16, welcome));
    column->addWidget(welcome);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    column->addWidget(line);

    // The pages must be added in the order of the Area enum (loading 0, failed 1, images 2),
    // because area() and imagesChanged() cast between the enum and the stack index.
    m_area = new QStackedWidget(this);
    column->addWidget(m_area, 1);

    auto* loading = new QWidget(m_area);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new ProgressSpinner(48, loading), 0, Qt::AlignCenter);
    m_area->addWidget(loading);

    auto* failed = new QWidget(m_area);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    m_failure = text(QString(), 16, failed);
    m_failure->setObjectName(QStringLiteral("catalogue-failure"));
    m_failure->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(m_failure);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), failed);
    m_refresh->setObjectName(QStringLiteral("catalogue-refresh"));
    m_refresh->setProperty("role", QStringLiteral("primary"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    failedColumn->addWidget(m_refresh, 0, Qt::AlignCenter);
    failedColumn->addStretch(1);
    m_area->addWidget(failed);

    auto* scroll = new QScrollArea(m_area);
    scroll->setObjectName(QStringLiteral("catalogue-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget below gives the page to the scroll area, which
    // then owns it.
    m_cardsPage = new QWidget;
    m_cardsPage->setObjectName(QStringLiteral("catalogue-images"));
    // The selector names this one widget, so the white background is not passed on to the cards
    // and labels inside it.
    m_cardsPage->setStyleSheet(QStringLiteral("QWidget#catalogue-images { background: white; }"));
    auto* cardsColumn = new QVBoxLayout(m_cardsPage);
    cardsColumn->setContentsMargins(0, 8, 0, 32);
    cardsColumn->setSpacing(24);
    cardsColumn->addWidget(text(QStringLiteral("Images"), 24, m_cardsPage, true));
    m_grid = new QWidget(m_cardsPage);
    // Constructing the layout with m_grid as its parent installs it there; showCards and cards()
    // reach it again through m_grid->layout().
    new CardGridLayout(m_grid);
    cardsColumn->addWidget(m_grid);
    // The stretch takes up spare height below the grid, so a short list stays at the top.
    cardsColumn->addStretch(1);
    scroll->setWidget(m_cardsPage);
    m_area->addWidget(scroll);

    connect(m_refresh, &QPushButton::clicked, this,
            [this] { imagesProvider(m_container).refresh(); });
    connect(&imagesProvider(m_container), &CellBase::changed, this,
            &CatalogueScreen::imagesChanged);
    // The signal reports later changes only, so the state the cell already holds is applied here
    // by hand.
    imagesChanged();
}

CatalogueScreen::~CatalogueScreen() = default;

// Read from the layout instead of from a separate list, so the result follows what showCards last
// built, in the same order.
QList<ImageCard*> CatalogueScreen::cards() const {
    QList<ImageCard*> result;
    QLayout* grid = m_grid->layout();
    for (int index = 0; index < grid->count(); ++index)
        if (auto* card = qobject_cast<ImageCard*>(grid->itemAt(index)->widget()))
            result.append(card);
    return result;
}

CatalogueScreen::Area CatalogueScreen::area() const { return Area(m_area->currentIndex()); }

QString CatalogueScreen::failureText() const { return m_failure->text(); }

void CatalogueScreen::imagesChanged() {
    const ImagesState& state = imagesProvider(m_container).get();
    switch (state.phase) {
        case ImagesState::Phase::Loading:
            m_area->setCurrentIndex(int(Area::Loading));
            break;
        case ImagesState::Phase::Failed:
            m_failure->setText(QStringLiteral("Failed to retrieve images: ") + state.error);
            m_area->setCurrentIndex(int(Area::Failed));
            break;
        case ImagesState::Phase::Delivered:
            // The cards are rebuilt before the page is switched, so the old list does not come
            // into view first.
            showCards();
            m_area->setCurrentIndex(int(Area::Images));
            break;
    }
}

void CatalogueScreen::showCards() {
    QLayout* grid = m_grid->layout();
    // Taking an item out does not destroy the widget it wraps, so both are deleted. With the item
    // taken first, the layout no longer refers to the widget when that goes.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const FindReply_ImageInfo& image : imagesProvider(m_container).get().images) {
        // The card is a child of m_grid and keeps its own copy of the image. The handlers below
        // read it through the card, so they do not depend on the provider's list, which may be
        // replaced later.
        auto* card = new ImageCard(image, m_grid);
        connect(card, &ImageCard::launchClicked, this,
                [this, card] { quickLaunch(card->image()); });
        connect(card, &ImageCard::settingsClicked, this,
                [this, card] { openLaunchForm(card->image()); });
        grid->addWidget(card);
    }
}

void CatalogueScreen::quickLaunch(const FindReply_ImageInfo& image) {
    const RandomName name = randomNameProvider(m_container)->get();
    // An empty name signals that generating one failed. The reason goes to a notification and
    // nothing is launched.
    if (name.name.isEmpty()) {
        notificationsProvider(m_container)->addError(name.error, [](const QString& error) {
            return QString(QStringLiteral("Failed to generate an instance name: ") + error);
        });
        return;
    }
    std::optional<LaunchRequest> request = quickLaunchRequest(image, name.name);
    // No request could be made for this image with the defaults; the click then ends without a
    // launch.
    if (!request) return;
    initiateLaunchFlow(m_container, m_sidebar, std::move(*request));
}

void CatalogueScreen::openLaunchForm(const FindReply_ImageInfo& image) {
    if (m_form) return;
    // The cell must be set before the form is built, because the form is given the image read back
    // from it.
    launchingImageProvider(m_container).set(image);
    m_form =
        new LaunchForm(m_container, m_sidebar, launchingImageProvider(m_container).get(), this);
    connect(m_form, &LaunchForm::closeRequested, this, &CatalogueScreen::closeLaunchForm);
    // The form starts at full size just beyond the right edge: on a page 1000 pixels wide it sits
    // at x = 1000 and slides to x = 0. Placing it before show() keeps it from appearing over the
    // page at once.
    m_form->setGeometry(rect().translated(width(), 0));
    m_form->show();
    m_form->raise();
    // The animation is a child of the form, so it cannot outlive the widget it moves; otherwise it
    // deletes itself when it stops.
    auto* slide = new QPropertyAnimation(m_form, "pos", m_form);
    slide->setDuration(kSlideDuration);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void CatalogueScreen::closeLaunchForm() {
    if (!m_form) return;
    // The form's state goes now; the panel slides out and is deleted after.
    LaunchForm* leaving = m_form;
    // Cleared before the slide ends, so launchForm() reports no form at once and another can be
    // opened while this one is leaving. The local pointer carries the old form through the
    // animation.
    m_form = nullptr;
    // Input is shut off so that the leaving form cannot be used, or ask to be closed again by a
    // click, during the slide.
    leaving->setEnabled(false);
    auto* slide = new QPropertyAnimation(leaving, "pos", leaving);
    slide->setDuration(kSlideDuration);
    slide->setEasingCurve(QEasingCurve::InCubic);
    // Starting from the current position avoids a jump when the form is closed before it has fully
    // slid in.
    slide->setStartValue(leaving->pos());
    slide->setEndValue(QPoint(width(), 0));
    connect(slide, &QPropertyAnimation::finished, leaving, &QObject::deleteLater);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void CatalogueScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout resizes the form, so its size follows the page here. Its position is kept, which
    // leaves a running slide where it is.
    if (m_form) m_form->setGeometry(QRect(m_form->pos(), size()));
}

}  // namespace kestrovan
