/*
 * Cuts a byte array at a separator in one forward scan, copying out the bytes between matches.
 */
#include "util/byte_split.h"

QList<QByteArray> rg_class_ZiJieJiCaoZuo::SplitBytes(const QByteArray& bytes,
                                                     const QByteArray& separator) {
    QList<QByteArray> pieces;
    // An empty separator would match at cut without moving it, so the loop below would never end.
    if (separator.isEmpty()) return pieces;
    qsizetype cut = 0;
    qsizetype match;
    while ((match = bytes.indexOf(separator, cut)) >= 0) {
        pieces.append(bytes.mid(cut, match - cut));
        cut = match + separator.size();
    }
    pieces.append(bytes.mid(cut));
    return pieces;
}
