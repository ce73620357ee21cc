#pragma once

#include <QWidget>

class BindController;
class MinerController;
class QAbstractButton;
class QLabel;
class QVBoxLayout;

// The bound page: the account, the USDC wallet and the earning wallet, each address
// shortened to 15 + "......" + 15 characters when it has 31 or more and copyable whole.
// A missing address offers its help dialog instead. It redraws when the values it shows
// change.
class Step4 : public QWidget {
public:
    Step4(BindController& controller, MinerController& miner, QWidget* parent = nullptr);

    QLabel* accountText() const { return _account; }
    QLabel* usdcText() const { return _usdc; }
    QLabel* walletTitle() const { return _walletTitle; }
    QLabel* walletText() const { return _wallet; }
    QAbstractButton* usdcCopy() const { return _usdcCopy; }
    QAbstractButton* walletCopy() const { return _walletCopy; }
    QAbstractButton* usdcWhy() const { return _usdcWhy; }
    QAbstractButton* walletWhy() const { return _walletWhy; }

    // Shown account, USDC address and wallet address, as the page picks them.
    QString account() const;
    QString usdcAddress() const;
    QString walletAddress() const;

private:
    void refresh();
    void showWalletHelp();
    void showUsdcHelp();

    BindController& _controller;
    MinerController& _miner;
    QLabel* _account;
    QLabel* _usdc;
    QAbstractButton* _usdcCopy;
    QAbstractButton* _usdcWhy;
    QLabel* _walletTitle;
    QLabel* _wallet;
    QAbstractButton* _walletCopy;
    QAbstractButton* _walletWhy;
};
