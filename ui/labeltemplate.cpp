#include "labeltemplate.h"

#include <QTextDocument>

namespace {

bool isMarkup(const QString &templateText)
{
    return Qt::mightBeRichText(templateText);
}

} // namespace

QString filledTemplate(const QString &templateText, const QStringList &values)
{
    QStringList filled = values;
    if (isMarkup(templateText))
        for (QString &value : filled)
            value = value.toHtmlEscaped();
    // One pass over the template, so a value's own "%2" stays as it is.
    switch (filled.size()) {
    case 0:
        return templateText;
    case 1:
        return templateText.arg(filled[0]);
    case 2:
        return templateText.arg(filled[0], filled[1]);
    default:
        return templateText.arg(filled[0], filled[1], filled[2]);
    }
}

void setTemplateText(QLabel *label, const QString &templateText, const QStringList &values)
{
    label->setTextFormat(isMarkup(templateText) ? Qt::RichText : Qt::PlainText);
    label->setText(filledTemplate(templateText, values));
}
