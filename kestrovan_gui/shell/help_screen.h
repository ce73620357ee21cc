#pragma once

// The help page: a title, a line about the documentation and a button that opens the
// documentation site in the default browser.

#include <QUrl>
#include <QWidget>

namespace kestrovan {

class HelpScreen : public QWidget {
    Q_OBJECT

public:
    static QUrl docsUrl();

    explicit HelpScreen(QWidget* parent = nullptr);
};

}  // namespace kestrovan
