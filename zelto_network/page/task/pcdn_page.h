#pragma once

#include <QWidget>

namespace async {
class ExclusiveAction;
}

class GlyphButton;
class NodeImage;
class NodeSwitch;
class PCDNController;
class QLabel;
class TextLink;
class UnitPill;

// The PCDN card of the task page and the information row under it. The shown status
// (`PCDNController::shownStatus`) picks the area text at the right of the header, the
// switch's picture and what a tap on it does; the row under the card shows only while
// the operating area is closed. It redraws when the agent flags or the PCDN status
// change, and retranslates on a language change.
class PcdnPage : public QWidget {
    Q_OBJECT
public:
    explicit PcdnPage(QWidget* parent = nullptr);

    PCDNController& controller() const { return _controller; }
    NodeSwitch* nodeSwitch() const { return _switch; }
    NodeImage* nodeImage() const { return _image; }
    GlyphButton* settingsButton() const { return _settings; }
    GlyphButton* infoButton() const { return _info; }
    GlyphButton* revenueButton() const { return _revenue; }
    // The header's area text, its check mark and its retest link.
    QLabel* areaText() const { return _areaText; }
    QLabel* areaCheck() const { return _areaCheck; }
    TextLink* retestLink() const { return _retest; }
    // The row under the card and its two links.
    QWidget* informationRow() const { return _infoRow; }
    TextLink* requestLink() const { return _requestLink; }
    TextLink* guideLink() const { return _guideLink; }

private:
    QWidget* buildInformationRow();
    void refresh();
    void retranslate();
    void onSwitch();

    PCDNController& _controller;
    GlyphButton* _settings;
    GlyphButton* _info;
    GlyphButton* _revenue;
    QLabel* _areaCheck;
    QLabel* _areaText;
    TextLink* _retest;
    NodeImage* _image;
    QLabel* _description;
    NodeSwitch* _switch;
    // The switch's start or stop, once at a time.
    async::ExclusiveAction* _switching;
    QWidget* _infoRow;
    QLabel* _infoLead;
    TextLink* _requestLink;
    QLabel* _infoMiddle;
    TextLink* _guideLink;
};
