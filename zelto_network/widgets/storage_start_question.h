#pragma once

#include "common/result.h"
#include "widgets/message_dialog_config.h"

#include <qcoro/qcorotask.h>

class QObject;
class QWidget;

// Asks `question` over `context` and, on "confirm", starts the storage node under the
// "msg_dialog_waitStart" overlay, waiting for the start to end. True once the start was
// waited for; false when the question was not confirmed, `owner` went away while it was
// open or there is no storage service; a failure when the start broke off with an error.
QCoro::Task<Result<bool>> confirmAndStartStorage(const QObject* owner, QWidget* context,
                                                 MessageDialogConfig question);
