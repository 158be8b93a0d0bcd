// The bare peer of the bridge benchmark: a plain Qt WebEngine program (see
// peer_view.h) whose host answers a message naming action "1" at once with a
// fixed identity record through runJavaScript. Nothing else is answered, and
// there is no POS service, JSON engine or window scan: what is left is what
// any program pays for a message.
//
//   bare_engine URL

#include <QJsonValue>
#include <QWebEnginePage>

#include "peer_view.h"

namespace {

const char kAnswer[] =
    R"(onNativeResult('{"userId":"09","UUId":"0","machine_code":"","storeCode":"11010001",)"
    R"("storeName":"演示便利店"}');)";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return peer::Run(argc, argv, QStringLiteral("bare engine"), QString::fromLocal8Bit(argv[1]),
                     [](const peer::View& view, const QJsonObject& message) {
                         if (message.value(QStringLiteral("action")).toVariant().toString() ==
                             QLatin1String("1"))
                             view.page->runJavaScript(QString::fromUtf8(kAnswer));
                     });
}
