#include "pos/pos_terminal.h"

namespace pos {

// TODO(pos): the POS terminal integration.
QString query_identity() { return QString(); }
QString scan_pos_window() { return QString(); }
QString read_operator_code() { return QString(); }
QStringList split_lines(const QString& text) { return text.split(QLatin1Char('\n')); }

}  // namespace pos
