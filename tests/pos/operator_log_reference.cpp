/*
 * Finds the operator code by parsing whole lines from the newest to the oldest: the first line
 * that stops the search or holds a code decides, and a log without such a line gives an empty
 * text.
 */
#include "operator_log_reference.h"

#include "pos/pos_terminal.h"
#include "script/json_document.h"
#include "util/ansi.h"
#include "util/text.h"

namespace pos_testing {

QString ReferenceOperatorCode(const QByteArray& log_bytes) {
    L_JSON document;
    // Bytes from the first zero on are dropped before decoding, so a line behind it cannot decide.
    const qsizetype zero = log_bytes.indexOf('\0');
    const QStringList lines =
        pos::split_lines(DecodeAnsi(zero < 0 ? log_bytes : log_bytes.left(zero)));
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString error_text;
        document.Parse(lines[i], error_text);
        const QString action = document.GetText(QStringLiteral("动作"));
        if (action == QStringLiteral("进入收银员缴款单") || action == QStringLiteral("行数量修改"))
            return QString();
        if (document.GetText(QStringLiteral("操作员姓名")).size() >= 12) return QString();
        QString code = document.GetText(QStringLiteral("操作员代码"));
        TrimBoth(code);
        if (!code.isEmpty()) return code;
        document.Clear();
    }
    return QString();
}

}  // namespace pos_testing
