#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the service layer asks of the screens, which live in the layer above it. The
// application installs its implementation in the registry at start-up; where none is
// installed (no screens), nothing is shown and every question is answered "no".
class UiPort {
public:
    virtual ~UiPort() = default;

    // The picture above a message's title.
    enum class Icon { error, success, warning, info, none };

    // A question in the message dialog; all four texts are translation keys.
    struct Question {
        QString titleKey;
        QString messageKey;
        QString confirmKey;
        QString cancelKey;
        Icon icon = Icon::warning;
    };
    // True when the user confirmed.
    virtual QCoro::Task<bool> confirm(Question question) = 0;

    // Shows the full-window busy overlay with `text`; the result hides it again.
    virtual std::function<void()> showOverlay(const QString& text) = 0;

    // The node controllers' warning toast (the node's revenue page, the bandwidth check):
    // 5 seconds at the top right on the grey fill; both texts are translation keys. The
    // default shows nothing (a port without a window).
    virtual void warningToast(const QString& messageKey, const QString& titleKey);
    // The reminder that the agent server wants the node looked at: its two buttons and
    // a close cross. The default shows nothing and answers `closed`.
    enum class ReminderAnswer { openNodePage, viewOpenRegions, closed };
    virtual QCoro::Task<ReminderAnswer> nodeServiceReminder();
    // Opens a web link in the user's browser; the default opens nothing.
    virtual void openLink(const QString& url);

    // A message dialog. The texts are translation keys or texts already translated (a
    // text that is no key shows as it is).
    struct Message {
        Icon icon = Icon::warning;
        QString title;
        QString message;
        QString confirmKey;
        std::optional<QString> cancelKey;  // none: no cancel button
    };
    // How the dialog ended; `none` when it was dismissed from outside or not shown.
    enum class Choice { confirm, cancel, close, none };
    virtual QCoro::Task<Choice> showMessage(Message message) = 0;
    // The proxy or VPN warning: two buttons, the close cross, a "why" hint and a "don't
    // remind me again" box whose every change is stored in `check_vpm` at once. The
    // default shows nothing and answers `none`.
    virtual QCoro::Task<Choice> proxyWarning();
    // Closes the message dialog that is open, if any.
    virtual void dismissMessage() = 0;
};

// The installed port's answer, or "no" when there is none.
QCoro::Task<bool> askUser(UiPort::Question question);
// The installed port's overlay, or nothing shown when there is none.
std::function<void()> showBusyOverlay(const QString& text);
// The installed port's toast, link and node reminder; nothing shown without a port.
void showWarningToast(const QString& messageKey, const QString& titleKey);
// The warning toast of a node whose page is not known (no node id, or no address); the
// screens show the same toast with these keys.
inline constexpr const char* kNodeEmptyMessageKey = "msg_dialog_node_empty";
inline constexpr const char* kNodeEmptyTitleKey = "msg_dialog_error";
void showNodeEmptyToast();
void openWebLink(const QString& url);
QCoro::Task<UiPort::ReminderAnswer> askNodeServiceReminder();
// The installed port's proxy warning; `none` at once when there is no port.
QCoro::Task<UiPort::Choice> askProxyWarning();
// The installed port's message dialog; `none` at once when there is no port.
QCoro::Task<UiPort::Choice> showMessageDialog(UiPort::Message message);
void dismissMessageDialog();
