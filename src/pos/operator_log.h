#pragma once
// The pieces of the operator log reader: the install folder named by
// "hd.install", the path of "logs/oper.log" under it, and the newest deciding
// line of that log.

#include <QByteArray>
#include <QString>

namespace pos {

/// The POS application's install folder from the bytes of "hd.install"
/// (ANSI code page, up to the first zero byte): the value after the first
/// "HD_HOME=" (ASCII letters in any case) up to the next CR, LF or the end of
/// the text, with the escapes undone ("\\\\" → "\\", then "\\:" → ":") and
/// blanks removed at both ends only. "HD_HOME=C\\:\\\\POS\\\\Home\n" gives
/// C:\POS\Home; "HD_HOME= /srv/My POS " gives "/srv/My POS". Empty when the
/// key is missing or has no value.
QString install_folder_from_marker(const QByteArray& marker_bytes);

/// The operation log's path for a profile folder: the install folder from
/// "<home_folder>/hd.install" followed by "/logs/oper.log". Empty when the
/// home folder is empty or the marker gives no install folder, so that no log
/// is then read at all (rather than "/logs/oper.log" from the root).
QString operator_log_path(const QString& home_folder);

/// The operator code decided by the log's bytes (ANSI code page, up to the
/// first zero byte, one JSON object per line): from the newest line back, the
/// first line whose "动作" is "进入收银员缴款单" or "行数量修改", or whose
/// "操作员姓名" has 12 or more UTF-16 code units, gives the empty text; the
/// first whose trimmed "操作员代码" is not empty gives that code. Empty when no
/// line decides.
///
/// The result is exactly that of parsing every line from the end with
/// `L_JSON`, but lines that cannot decide are passed over unparsed: a line can
/// decide only when its text holds one of the stop actions or one of the two
/// operator member names, as they stand or written with "\u" escapes. In an
/// ASCII-compatible code page those show in the raw bytes, so lines are first
/// checked there, and only candidates are decoded and parsed.
QString operator_code_from_log(const QByteArray& log_bytes);

}  // namespace pos
