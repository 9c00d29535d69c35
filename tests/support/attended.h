#pragma once

#include <QByteArray>
#include <QtGlobal>

// For its lifetime somebody sits at the screen: message boxes, questions and windows wait for
// the test's own clicks instead of taking their default answers.
class Attended
{
public:
    Attended() : before_(qgetenv("VINTREL_AUTO_ANSWER")) { qputenv("VINTREL_AUTO_ANSWER", "0"); }
    ~Attended() { qputenv("VINTREL_AUTO_ANSWER", before_); }
    Attended(const Attended &) = delete;
    Attended &operator=(const Attended &) = delete;

private:
    QByteArray before_;
};
