// Prints json_line_us (median per log line: Parse, three GetText, Clear on one
// reused document), json_document_ms (median construct + destroy of one
// document) and json_first_document_ms (the first document of a thread, which
// also starts the thread's engine runtime).

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "script/json_document.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Lines shaped like the POS application's operation log: one JSON object per
// line with the three members the reader looks at among others.
QStringList LogLines(int count) {
    const char* actions[] = {"销售", "登录", "商品查询", "挂单", "退货", "会员查询", "结算"};
    const char* names[] = {"张三", "李四", "王小明", "赵晓燕", "陈", "欧阳建国"};
    QStringList lines;
    std::uint32_t seed = 20240501;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < count; ++i) {
        const std::uint32_t r = next();
        const QString line =
            QStringLiteral(R"({"时间":"2024-05-01 %1:%2:%3","动作":"%4","操作员姓名":"%5",)"
                           R"("操作员代码":"%6","终端号":"C547918230475","单号":"%7",)"
                           R"("金额":%8,"商品数":%9,"备注":""})")
                .arg(8 + r % 12, 2, 10, QLatin1Char('0'))
                .arg(r / 7 % 60, 2, 10, QLatin1Char('0'))
                .arg(r / 11 % 60, 2, 10, QLatin1Char('0'))
                .arg(QString::fromUtf8(actions[r / 13 % 7]))
                .arg(QString::fromUtf8(names[r / 17 % 6]))
                .arg(1000 + r / 19 % 40)
                .arg(100000 + i)
                .arg((r % 100000) / 100.0)
                .arg(1 + r / 23 % 9);
        lines << line;
    }
    return lines;
}

}  // namespace

int main() {
    const QStringList lines = LogLines(10000);

    const auto first_start = Clock::now();
    { L_JSON first; }
    const double first_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();

    std::vector<double> documents;
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        { L_JSON document; }
        documents.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::vector<double> per_line;
    std::size_t checksum = 0;
    {
        L_JSON document;
        QString error;
        for (const QString& line : lines) {
            const auto start = Clock::now();
            document.Parse(line, error);
            checksum += document.GetText(QStringLiteral("动作")).size();
            checksum += document.GetText(QStringLiteral("操作员姓名")).size();
            checksum += document.GetText(QStringLiteral("操作员代码")).size();
            document.Clear();
            per_line.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    if (checksum == 0) {
        std::fprintf(stderr, "bench_json: no member was read\n");
        return 1;
    }

    // A JSON string of a million characters: Parse counts its keys.
    double long_string_ms = 0;
    {
        const QString text =
            QLatin1Char('"') + QString(1000000, QLatin1Char('x')) + QLatin1Char('"');
        L_JSON document;
        QString error;
        const auto start = Clock::now();
        if (!document.Parse(text, error)) {
            std::fprintf(stderr, "bench_json: the long string did not parse\n");
            return 1;
        }
        long_string_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    std::printf("json_line_us: %.1f us\n", Median(per_line));
    std::printf("json_long_string_parse_ms: %.1f ms\n", long_string_ms);
    std::printf("json_document_ms: %.2f ms\n", Median(documents));
    std::printf("json_first_document_ms: %.2f ms\n", first_ms);
    return 0;
}
