#pragma once

#include <QString>

// Trims spaces only, as the program's texts are trimmed everywhere: tabs, line breaks and
// ideographic spaces stay.
QString trimSpaces(const QString &text);
