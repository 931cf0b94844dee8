#pragma once

#include <QString>

class QTranslator;

// Folder that holds Qt's own translation files: beside the executable on Windows, where the
// release puts qtbase_ja.qm; Qt's translations folder elsewhere.
QString qtTranslationsFolder();

// Installs Qt's Japanese texts (qtbase_ja.qm from folder) on the application, whatever the
// system's language, so that Qt's standard buttons and dialogs read in Japanese like the rest
// of the program. Returns the translator, owned by the application; nullptr when the file is
// missing or unreadable, in which case Qt's English texts stay and nothing is reported.
QTranslator *installQtTranslation(const QString &folder = qtTranslationsFolder());
