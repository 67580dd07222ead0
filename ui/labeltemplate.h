#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

// Shows a text of the settings file in a label with values from outside (a
// unit's revision, a model name) filled into its placeholders. A template
// that carries markup stays markup, and what is filled in is escaped, so a
// unit's text is always shown as text: a tag in it is never followed, an
// image it names is never read. A template without markup is shown as plain
// text, values and all.
void setTemplateText(QLabel *label, const QString &templateText, const QStringList &values = {});

// The template's text with the values filled in as setTemplateText shows it
// (escaped when the template is markup). Each value fills the lowest-numbered
// placeholder left; a placeholder inside a value is never filled.
QString filledTemplate(const QString &templateText, const QStringList &values);
