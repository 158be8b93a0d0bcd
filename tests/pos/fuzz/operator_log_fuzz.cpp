// libFuzzer target: random operation logs through the operator log reader,
// held to the tests' straightforward reader. The first input byte picks the
// code page the rest is read in: CP936 (GBK, bit 0 clear) or UTF-8 (bit 0
// set).
//
// Besides crashes, the target stops when the fast reader's operator code
// differs from the reference reader's.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "operator_log_reference.h"
#include "pos/operator_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qputenv("R27_ANSI_CODEPAGE", (data[0] & 1) ? "UTF-8" : "CP936");
    const QByteArray log(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString fast = pos::operator_code_from_log(log);
    const QString reference = pos_testing::ReferenceOperatorCode(log);
    if (fast != reference) {
        std::fprintf(stderr, "operator_log_fuzz: reader gives \"%s\", reference \"%s\"\n",
                     qUtf8Printable(fast), qUtf8Printable(reference));
        std::abort();
    }
    return 0;
}
