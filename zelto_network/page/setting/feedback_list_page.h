#pragma once

#include "models/feedback_models.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class TileGrid;

using FeedbackRecords = QList<std::shared_ptr<FeedbackItem>>;

// The records of one list page: those of the list's kind, each folded or unfolded in
// place (the records are shared with the tab, so the state survives rebuilds).
class FeedbackListController : public QObject {
    Q_OBJECT
public:
    // `kind` 2 lists suggestions (every type but 3); any other kind lists bug reports.
    FeedbackListController(FeedbackRecords items, int kind, QObject* parent = nullptr);

    const FeedbackRecords& allItems() const { return _allItems; }
    int kind() const { return _kind; }
    const FeedbackRecords& filteredItems() const { return _filteredItems; }

    // Folds or unfolds the shown record at `index` and turns its arrow.
    void toggleItem(int index);

signals:
    void filteredItemsChanged();

private:
    void filterList();

    FeedbackRecords _allItems;
    int _kind;
    FeedbackRecords _filteredItems;
};

// One record: its description, state and arrow, and, unfolded, the node id, account,
// Telegram id and pictures that were sent with it.
class FeedbackListItem : public QWidget {
    Q_OBJECT
public:
    FeedbackListItem(std::shared_ptr<FeedbackItem> item, std::function<void()> onTap,
                     QWidget* parent = nullptr);

    const FeedbackItem& item() const { return *_item; }
    QAbstractButton* arrow() const { return _arrow; }
    QLabel* stateLabel() const { return _state; }
    // Null while the record is folded.
    QWidget* details() const { return _details; }
    TileGrid* pictures() const { return _pictures; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildDetails();
    QWidget* buildUserInfo(QWidget* parent);
    QWidget* buildInfoRow(const QString& label, const QString& value, bool isLabel,
                          QWidget* parent);
    TileGrid* buildImageGrid(QWidget* parent);

    std::shared_ptr<FeedbackItem> _item;
    std::function<void()> _onTap;
    QAbstractButton* _arrow = nullptr;
    QLabel* _state = nullptr;
    QWidget* _details = nullptr;
    TileGrid* _pictures = nullptr;
};

// The third view of the help and feedback tab: the records of the list's kind, or
// `not_data` when there are none. Each page object has its own controller, made when
// the page is and kept across its rebuilds.
class FeedbackListPage : public QWidget {
    Q_OBJECT
public:
    FeedbackListPage(FeedbackRecords items, int kind, QWidget* parent = nullptr);

    // "feedback_" and the moment the page was made, in milliseconds since 1970.
    const QString& tag() const { return _tag; }
    FeedbackListController& controller() { return _controller; }
    const QList<FeedbackListItem*>& rows() const { return _rows; }
    // The `not_data` text; null while records are shown.
    QLabel* emptyText() const { return _empty; }

private:
    void build();

    QString _tag;
    FeedbackListController _controller;
    QScrollArea* _scroll;
    QList<FeedbackListItem*> _rows;
    QLabel* _empty = nullptr;
};
