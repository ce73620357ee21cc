/*
 * Runs question, service lookup and start as one coroutine, each step only after the one before it
 * succeeded. The result separates a quiet stop (false) from an error (a failure).
 */
#include "widgets/storage_start_question.h"

#include "l10n/translation.h"
#include "services/storage_service.h"
#include "utils/registry.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"

#include <QPointer>

QCoro::Task<Result<bool>> confirmAndStartStorage(const QObject* owner, QWidget* context,
                                                 MessageDialogConfig question) {
    // The coroutine is suspended while the question is open, and both objects may be destroyed
    // meanwhile; these pointers then turn null instead of dangling.
    QPointer<const QObject> guard(owner);
    QPointer<QWidget> view(context);
    auto asking = MessageDialog::show(std::move(question), view);
    const DialogChoice choice = co_await std::move(asking);
    // Any answer but "confirm" ends here, without a word.
    if (!guard || choice != DialogChoice::confirm) co_return false;
    auto* storage = Registry::instance().find<StorageService>();
    if (!storage) co_return false;
    // Lives in the coroutine's frame, so it lasts through the wait and ends on success and on
    // error alike.
    LoadingIndicator overlay;
    overlay.show(view, l10n::text("msg_dialog_waitStart"));
    try {
        auto starting = storage->startEarningProcess();
        co_await std::move(starting);
    } catch (...) {
        co_return Unexpected{currentExceptionFailure()};
    }
    co_return true;
}
