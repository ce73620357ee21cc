#pragma once

#include <QObject>

// Cancels the exchanges it was handed to; a cancelled exchange ends as "cancelled".
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void cancel() {
        if (_cancelled) return;
        _cancelled = true;
        emit cancelled();
    }
    bool isCancelled() const { return _cancelled; }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};
