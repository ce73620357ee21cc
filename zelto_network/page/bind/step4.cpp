/*
 * Shows the bound account and two wallet addresses, with a help button in place of an address that
 * is missing. The constructor builds the rows once; after that refresh() only changes texts and
 * visibility, at the end of construction and whenever a watched value changes. The address getters
 * choose their source anew at each call, so the labels and the copy buttons follow the same rule.
 * The help buttons open a dialog whose link leads back to the controller.
 */
#include "page/bind/step4.h"

#include "l10n/translation.h"
#include "page/bind/bind_controller.h"
#include "page/bind/bind_widgets.h"
#include "page/bind/wallet_help_dialog.h"
#include "services/miner_controller.h"
#include "styles/app_text_styles.h"
#include "utils/string_extension.h"
#include "widgets/app_helper.h"
#include "widgets/app_images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The icon and title of one item.
QWidget* itemTitle(const char* icon, QLabel* title) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* picture = new QLabel;
    // The picture is made for the row's pixel ratio, so that it stays sharp on high-density
    // screens.
    picture->setPixmap(AppImages::pixmap(QString::fromLatin1(icon), 18, row->devicePixelRatioF()));
    layout->addWidget(picture);
    layout->addWidget(title, 1);
    return row;
}

// A value starts empty and is filled by refresh(). Wrapping, which the shared label switches on,
// is turned off to keep an address on one line beside its button.
QLabel* value() {
    QLabel* shown = bind_widgets::label(QString(), 13);
    shown->setWordWrap(false);
    shown->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.75);"));
    return shown;
}

QPushButton* copyButton() {
    auto* button = new QPushButton(QStringLiteral("📋"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(28, 24);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{background:transparent;border:none;border-radius:6px;font-size:14px;}"
        "QPushButton:hover{background:rgba(255,255,255,0.1);}"));
    return button;
}

QPushButton* whyButton() {
    auto* button = new QPushButton(l10n::text("bind_click_why"));
    button->setIcon(AppImages::icon(QStringLiteral("ic_bind_w_wh")));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppTextStyles::textStyle12white.font());
    button->setStyleSheet(QStringLiteral(
        "QPushButton{background:transparent;color:white;border:none;text-align:left;padding:0;}"
        "QPushButton:hover{color:#DBFF00;}"));
    return button;
}

// Puts the value, its copy button and the help button in one row. refresh() shows either the first
// two or the last; hidden widgets take no room in the layout, so the help button moves to the left
// edge. The indent of 26 is the title icon's 18 plus the spacing of 8, which aligns the value with
// the title text.
QHBoxLayout* valueRow(QLabel* shown, QAbstractButton* copy, QAbstractButton* why) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(26, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(shown);
    row->addWidget(copy);
    row->addWidget(why);
    row->addStretch();
    return row;
}

}  // namespace

// The widgets are created here without a parent. The page becomes their parent when the rows
// holding them join its layout, so each one has to be placed in a row.
Step4::Step4(BindController& controller, MinerController& miner, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _miner(miner),
      _account(value()),
      _usdc(value()),
      _usdcCopy(copyButton()),
      _usdcWhy(whyButton()),
      _walletTitle(bind_widgets::label(QString(), 13, 600)),
      _wallet(value()),
      _walletCopy(copyButton()),
      _walletWhy(whyButton()) {
    _account->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        itemTitle("ic_email_icon", bind_widgets::label(l10n::text("bind_email"), 13, 600)));
    auto* accountRow = new QHBoxLayout;
    accountRow->setContentsMargins(26, 0, 0, 0);
    accountRow->addWidget(_account);
    column->addLayout(accountRow);
    column->addSpacing(14);
    column->addWidget(
        itemTitle("ic_wallet_icon", bind_widgets::label(l10n::text("bindUSDCWallet"), 13, 600)));
    column->addLayout(valueRow(_usdc, _usdcCopy, _usdcWhy));
    column->addSpacing(14);
    column->addWidget(itemTitle("ic_wallet_icon", _walletTitle));
    column->addLayout(valueRow(_wallet, _walletCopy, _walletWhy));

    // The address is fetched at the click and not taken from the label, which holds only the
    // shortened form.
    connect(_usdcCopy, &QAbstractButton::clicked, this,
            [this] { AppHelper::onCopy(this, l10n::text("bindUSDCWallet"), usdcAddress()); });
    connect(_walletCopy, &QAbstractButton::clicked, this,
            [this] { AppHelper::onCopy(this, l10n::text("bind_wallet"), walletAddress()); });
    connect(_usdcWhy, &QAbstractButton::clicked, this, &Step4::showUsdcHelp);
    connect(_walletWhy, &QAbstractButton::clicked, this, &Step4::showWalletHelp);

    BindPageState& state = controller.state();
    // The list names the base type because the observables hold different value types, from which
    // no common pointer type could be deduced.
    for (ObservableBase* watched : std::initializer_list<ObservableBase*>{
             &state.userData, &miner.account, &miner.walletAddress})
        connect(watched, &ObservableBase::changed, this, &Step4::refresh);
    refresh();
}

QString Step4::account() const {
    // The miner's account comes first and the user data is the fallback, the reverse of the order
    // in walletAddress(). With "a" in the miner and "b" in the user data, "a" is shown.
    return !_miner.account().isEmpty() ? _miner.account() : _controller.state().userData().account;
}

QString Step4::usdcAddress() const { return _controller.state().userData().addressEth; }

QString Step4::walletAddress() const {
    // The server's user information wins over the storage revenue record here.
    const QString fromUser = _controller.state().userData().address;
    return !fromUser.isEmpty() ? fromUser : _miner.walletAddress();
}

void Step4::refresh() {
    _account->setText(account());
    const QString usdc = usdcAddress();
    _usdc->setText(abbreviate(usdc));
    // Value and copy button appear together and the help button only without them, so exactly one
    // of the two forms is visible.
    _usdc->setVisible(!usdc.isEmpty());
    _usdcCopy->setVisible(!usdc.isEmpty());
    _usdcWhy->setVisible(usdc.isEmpty());
    const QString wallet = walletAddress();
    // The title depends on the address too, so it is set at each refresh and not once in the
    // constructor.
    _walletTitle->setText(l10n::text(wallet.isEmpty() ? "bind_wallet" : "bind_wallet2"));
    _wallet->setText(abbreviate(wallet));
    _wallet->setVisible(!wallet.isEmpty());
    _walletCopy->setVisible(!wallet.isEmpty());
    _walletWhy->setVisible(wallet.isEmpty());
}

// The keys stand in the order of Texts: title, body, tip, link. The callback captures the
// controller's address and not the page, because the dialog lies over the window and the page may
// be rebuilt while it is open. The controller must therefore outlive the dialog.
void Step4::showWalletHelp() {
    WalletHelpDialog::open(
        this,
        {QStringLiteral("bind_click_wallet_view"), QStringLiteral("bind_wallet_help_content"),
         QStringLiteral("bind_wallet_tip"), QStringLiteral("bind_click_to_view")},
        [controller = &_controller] { controller->onViewOpen(); });
}

// Same arrangement as showWalletHelp(), with the USDC texts and the controller's USDC action.
void Step4::showUsdcHelp() {
    WalletHelpDialog::open(
        this,
        {QStringLiteral("bindUSDCWallet_note"), QStringLiteral("bindUSDCWallet_note2"),
         QStringLiteral("bindUSDCWallet_note3"), QStringLiteral("bindUSDCWallet_note4")},
        [controller = &_controller] { controller->onViewOpenUSDC(); });
}
