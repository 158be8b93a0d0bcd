#pragma once
// The operator log reader written the straightforward way: decode the whole
// log, split it into lines and parse every line from the end into one JSON
// document. The fast reader must give exactly its results.

#include <QByteArray>
#include <QString>

namespace pos_testing {

QString ReferenceOperatorCode(const QByteArray& log_bytes);

}  // namespace pos_testing
