#pragma once

#include <QWidget>

class BindController;
class MinerController;
class QLabel;
class QVBoxLayout;

// Page 2 of the window shell: the binding wizard's 365-pixel panel centred on the dark
// page. Its content is built again whenever the loading flag, the binding status or the
// step changes: a spinner while loading, else the title and subtitle of the status and the
// page of the step (e-mail, code, or bound). Visibility changes go to the controller.
class BindPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 365;

    explicit BindPage(QWidget* parent = nullptr);

    BindController& controller() const { return _controller; }
    QWidget* panel() const { return _panel; }
    QLabel* title() const { return _title; }
    QLabel* subtitle() const { return _subtitle; }
    // The step view shown now (a Step1, Step2, Step4, a spinner), or null.
    QWidget* stepView() const { return _step; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void rebuildKeepingInput();

    BindController& _controller;
    MinerController& _miner;
    QWidget* _panel;
    QVBoxLayout* _content;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QWidget* _step = nullptr;
};
