#include "grpc_queue_p.h"

#include <QThread>

namespace kestrovan::detail {

grpc::CompletionQueue& callQueue() {
    // Never destroyed: calls still running at exit complete onto it while the library's
    // own state goes away, and its thread stays blocked in Next until the process ends.
    static grpc::CompletionQueue* const queue = [] {
        auto* created = new grpc::CompletionQueue;
        QThread* thread = QThread::create([created] {
            void* tag = nullptr;
            bool ok = false;
            while (created->Next(&tag, &ok)) static_cast<QueueTag*>(tag)->complete(ok);
        });
        thread->setObjectName(QString::fromLatin1(kCallQueueThreadName));
        thread->start();
        return created;
    }();
    return *queue;
}

}  // namespace kestrovan::detail
