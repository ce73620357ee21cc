#pragma once

#include "page/setting/set_pcdn_rules.h"

#include <QWidget>

#include <map>

class LoadingWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class SetPcdnController;

// Tab 1 of the settings: the CPU, memory and disk cards of the node VM and its
// bandwidth card. The view keeps no state: everything it shows lives in the registered
// controller's state, which it reads again each time it shows.
class SetPcdnPage : public QWidget {
    Q_OBJECT
public:
    explicit SetPcdnPage(QWidget* parent = nullptr);

    QLineEdit* field(set_pcdn::SaveTag tag) const { return _cards.at(tag).field; }
    QPushButton* saveButton(set_pcdn::SaveTag tag) const { return _cards.at(tag).save; }
    // The host's limit beside a size card's label (none for the bandwidth card).
    QLabel* limitLabel(set_pcdn::SaveTag tag) const { return _cards.at(tag).limit; }
    // The spinning indicator of a card, shown while the page reads its values.
    LoadingWidget* spinner(set_pcdn::SaveTag tag) const { return _cards.at(tag).spinner; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Card {
        QLineEdit* field = nullptr;
        QPushButton* save = nullptr;
        QLabel* limit = nullptr;
        LoadingWidget* spinner = nullptr;
    };
    QWidget* sizeCard(set_pcdn::SaveTag tag, int number, const QString& title, const QString& unit);
    QWidget* bandwidthCard();
    void addField(set_pcdn::SaveTag tag, class SettingCard* card, const QString& unit);
    void refresh();

    SetPcdnController& _controller;
    std::map<set_pcdn::SaveTag, Card> _cards;
};
