#pragma once

#include <QLocale>
#include <QProcessEnvironment>

class QTranslator;

// Qt's own texts (the buttons of message boxes, the file dialogs) in the user's language. The
// program's own texts are Chinese, so Chinese is also what a session without a locale gets.

// The language the environment asks for (LC_ALL, then LC_MESSAGES, then LANG, as the C library
// reads them); Simplified Chinese when none is set or it is the plain "C"/"POSIX" locale.
QLocale programLocale(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Loads Qt's translations for locale from Qt's translations folder and installs them in the
// application; the translator is owned by the application. Nothing when there are none for it.
QTranslator *installQtTranslations(const QLocale &locale = programLocale());
