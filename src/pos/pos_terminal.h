#pragma once
// The shop's and clerk's identity from the local POS service, the POS window
// and the POS operation log.

#include <QString>
#include <QStringList>

namespace pos {

/// The identity record (compact JSON: userId, UUId, machine_code, storeCode,
/// storeName), or the POS service's answer unchanged when it is not a JSON
/// value with a member (usually the empty text).
QString query_identity();

/// The till number from the first POS window's title; that window is shown.
QString scan_pos_window();

/// The operator code of the clerk on duty from the POS operation log.
QString read_operator_code();

/// The text cut at every line feed; empty pieces kept.
QStringList split_lines(const QString& text);

}  // namespace pos
