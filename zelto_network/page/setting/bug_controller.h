#pragma once

#include "common/task_owner.h"
#include "models/feedback_models.h"
#include "utils/observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

// The observable values of the help and feedback tab.
class BugState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // 0 the three cards, 1 the bug report form, 2 the suggestion form, 3 the feedback list.
    Observable<int> view{0};
    // The user's records from the server; the list view unfolds them in place.
    QList<std::shared_ptr<FeedbackItem>> feedbackList;
    // The picture tiles of the forms: always ending with exactly one empty tile.
    QList<BugPicture> pictures;
    Observable<QString> telegramInput;
    Observable<QString> descriptionInput;
    Observable<QString> email;   // the account shown on the forms
    Observable<QString> nodeId;  // the node id shown on the forms
    QString code;                // the identity code sent with a report
    QString benefitLog;          // the log excerpt sent with a report
    int feedbackType = 1;        // 1 opinion, 2 consultation, 3 bug report, 4 other
    QStringList typeNamesZh{QStringLiteral("意见"), QStringLiteral("咨询"), QStringLiteral("其他")};
    QStringList typeNamesEn{QStringLiteral("Opinion"), QStringLiteral("Consult"),
                            QStringLiteral("Other")};
    // Which records the list shows: 2 suggestions, any other value bug reports.
    int listKind = 0;
    // The card of the first view under the pointer: 1 help, 2 bug report, 3 suggestion.
    Observable<int> hoveredCard{0};

    void replaceFeedbackList(QList<std::shared_ptr<FeedbackItem>> list);
    void replacePictures(QList<BugPicture> tiles);

signals:
    void feedbackListChanged();
    // The tile list was replaced: the grid is built again.
    void picturesChanged();
    // The upload fraction of one tile moved.
    void progressChanged(int index);
};

// The logic of the help and feedback tab: the view shown, the identity of the user,
// the picture uploads, the checks and the sending of a report, and the list of the
// records sent. One instance serves every visit for the whole run.
class BugController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BugController)
public:
    // The suggestion types in the order the type dialog offers them.
    static constexpr int kSuggestionTypes[] = {1, 2, 4};
    static constexpr int kBugReportType = 3;
    static constexpr int kLogExcerptEntries = 50;
    static constexpr const char* kEnglishHelpUrl =
        "https://docs.zelto.network/en/zelto-network/client/windows-faq";

    explicit BugController(QObject* parent = nullptr);

    // The registered controller; registers one on first use, starts its `init` and,
    // once the event loop has run, its `onReady`.
    static BugController& find();

    BugState& state() { return _state; }
    bool canPickImage() const { return _canPickImage; }

    // Fills the identity fields and the first empty tile.
    QCoro::Task<> init();
    void onReady();
    // Replaces the records with the server's list for the identity code.
    QCoro::Task<> getBugsList();
    void onVisibilityChanged(bool visible);

    void onFeedbackView();
    void onReportView();
    // The list; its visibility fetches the records.
    void onHistoryListView();
    void onBack();
    void onHelpView();

    // Picks one picture and uploads it into the tile at `index`. The tile is found again
    // by what it holds whenever the upload reports: a picture removed meanwhile moves the
    // tiles, and the new picture still lands (in the add tile when its own tile went).
    QCoro::Task<> pickImage(int index, QWidget* context);
    void onRemovePicker(int index);

    // The first failing rule of the form shows its message; true when none fails. A
    // picture still uploading refuses the send first.
    bool onCheck(QWidget* context);
    static QStringList filterAndConvertToStrings(const QList<BugPicture>& tiles);
    // The excerpt of the newest storage-side log file, into `benefitLog`.
    QCoro::Task<> onReadLogFolder();
    // Sends the report of the form with the current `feedbackType`.
    QCoro::Task<> onSubmit(QWidget* context);
    // The bug report form's send button: a report of type 3.
    QCoro::Task<> submitBugReport(QWidget* context);
    // The type dialog's confirm: `choice` 0 to 2 picks type 1, 2 or 4.
    QCoro::Task<> submitSuggestion(int choice, QWidget* context);

private:
    void clearForm();
    void setProgress(int index, double fraction);
    // The tile holding `url`, or the add tile for an empty `url`; -1 when there is none.
    int tileOf(const QString& url) const;

    BugState _state;
    bool _canPickImage = true;
    bool _uploading = false;  // a picked picture is on its way up
    // Owns every wait of the tab's flows; declared last, so it ends first.
    async::TaskOwner _owner;
};

// The error toast of this tab: 5 seconds at the top right, titled `msg_dialog_error`.
void showBugError(QWidget* context, const QString& message);
