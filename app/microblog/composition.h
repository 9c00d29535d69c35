#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

// The text between a start marker and the next end marker after it, with where it starts
// (position from 1, in characters) and its length. Searches are case-sensitive. A missing start
// marker, or a missing end marker after it, gives empty text, except that an empty end marker
// takes everything to the end.
struct MarkerMatch {
    QString text;
    int position = 0;
    int length = 0;
};
MarkerMatch extractBetween(const QString &text, const QString &startMarker, const QString &endMarker,
                           int startPosition = 1);

inline const QString kBuiltInShareId = QStringLiteral("37059182912180240");

// What a post takes from the notice page: the default share ID and the post tails.
struct NoticePageData {
    QString defaultShareId;
    QStringList tails;
};
// pageText is the page as read (empty when it could not be read); userShareId is the user's own
// share ID; downloadUrl goes into the built-in tail used without a page.
NoticePageData parseNoticePage(const QString &pageText, const QString &userShareId, const QString &downloadUrl);

enum class Service { Sina = 1, Tencent = 2 };

// The item numbers of the diary page that each of the eleven positions of the content list
// shares; -1 for a number without a position.
int contentPositionOfItem(int item);
int itemOfContentPosition(int position);

// The shareable text of the day for a service. sentStates holds one state "0" to "4" per
// position (eleven) and is updated as the composition decides; itemText gives the text of an
// item of the diary page as it stands.
// What a post is made of: the diary's item texts as its page shows them (item number -> text)
// and the number of days the diary holds.
struct PostSource {
    QMap<int, QString> itemTexts;
    int dayCount = 0;
};

QString composePost(Service service, const QString &contentList, QStringList &sentStates,
                    const std::function<QString(int)> &itemText);

// Cuts a composed text into numbered pieces of at most 278 GBK bytes plus their continuation
// marks, the first with the day header, each with a tail that rotates from the second.
QStringList splitPost(const QString &text, int dayCount, const QStringList &tails);
