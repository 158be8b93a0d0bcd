#pragma once
// Byte set operations: splitting a byte set at a separator.

#include <QByteArray>
#include <QList>

class rg_class_ZiJieJiCaoZuo {
public:
    /// The pieces of bytes between the matches of separator, in order, each a
    /// byte set of its own. The separator matches at any offset, odd ones
    /// included, and the scan resumes right after a match, so matches never
    /// overlap. Examples with separator ";":
    ///   "A;B;" gives "A", "B", "" (the last piece is empty when the bytes end
    ///   with the separator); ";;" gives three empty pieces; "AB" gives "AB";
    ///   "" gives one empty piece.
    /// An empty separator gives an empty list. The result is a fresh list
    /// (nothing of an earlier result is kept).
    static QList<QByteArray> SplitBytes(const QByteArray& bytes, const QByteArray& separator);
};
