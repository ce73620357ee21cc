#include "page/index/start_up_page.h"

#include "l10n/translation.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "widgets/loading_widget.h"

#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The Chinese and the English text of `key`, read from the tables themselves: they are
// loaded for the screens only at the end of this phase.
QString bothLanguages(const char* key) {
    QStringList texts;
    for (const QString& path : {Translation::chinesePath(), Translation::englishPath()}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString error;
        const Translation::Table table = Translation::parseTable(file.readAll(), &error);
        const QString text = table.value(QString::fromLatin1(key));
        if (!text.isEmpty()) texts << text;
    }
    return texts.join(QLatin1Char('\n'));
}

constexpr int kTextWidth = 1000;

// Its text whole: a wrapped label centred in a column is given only one line's height.
void setWholeText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setFixedHeight(label->heightForWidth(kTextWidth));
}

QLabel* centredText(const TextStyle& style, QWidget* parent) {
    auto* label = new QLabel(parent);
    style.applyTo(label);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFixedWidth(kTextWidth);
    return label;
}

}  // namespace

StartUpPage::StartUpPage(QWidget* parent)
    : QWidget(parent),
      _waiting(centredText(AppTextStyles::textStyle15.withSize(16), this)),
      _close(centredText(AppTextStyles::textStyle12white.withColor(AppColors::accent), this)) {
    setObjectName(QStringLiteral("StartUpPage"));
    setWholeText(_waiting, bothLanguages("start_up_preparing"));
    setWholeText(_close, bothLanguages("start_up_close_waits"));
    _close->hide();

    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(new LoadingWidget(25, 5, this), 0, Qt::AlignHCenter);
    column->addSpacing(28);
    column->addWidget(_waiting, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(_close, 0, Qt::AlignHCenter);
    column->addStretch();
}

void StartUpPage::showCloseWaits() { _close->show(); }
