#pragma once

#include "widgets/modal_barrier.h"

#include <QList>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QPushButton;

// The suggestion form's question for the type of the suggestion: the type names in two
// columns, the first selected, and a confirm button. A tap outside the panel or its close
// mark closes it without an answer.
class SuggestTypeDialog : public ModalBarrier {
    Q_OBJECT
public:
    using Confirm = std::function<void(int choice)>;

    // Opens over the window of `context`; null when there is no window.
    static SuggestTypeDialog* open(QWidget* context, const QStringList& names, bool chinese,
                                   Confirm onConfirm);

    QWidget* panel() const { return _panel; }
    const QList<QPushButton*>& typeButtons() const { return _types; }
    QPushButton* confirmButton() const { return _confirm; }
    QAbstractButton* closeMark() const { return _close; }
    int selected() const { return _selected; }

    void close();

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SuggestTypeDialog(QWidget* host, const QStringList& names, bool chinese, Confirm onConfirm);
    void select(int index);

    QWidget* _panel;
    QList<QPushButton*> _types;
    QPushButton* _confirm;
    QAbstractButton* _close;
    int _selected = 0;
    Confirm _onConfirm;
    bool _closed = false;
};
