#include "app/command_line.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "platform/program_image.h"

namespace {

const QString kProgramName = QStringLiteral("r27-desktop");

QString VersionText() {
    return kProgramName + QLatin1Char(' ') + QStringLiteral(R27_PROGRAM_VERSION) +
           QStringLiteral(" (build ") + platform::BuildStamp() + QStringLiteral(")\n");
}

void Print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.size() <= 1) return std::nullopt;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The lottery counter's companion on the till: a floating logo, a tray icon and the\n"
        "chain's web application with the shop's and the clerk's identity.\n"
        "Started without options it runs; it reads no other option."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Show the version and the build stamp and end."));
    parser.addOption(help);
    parser.addOption(version);
    // Qt's help text starts from the program's path, which it learns from an
    // application object; the usage line names the program itself instead.
    const auto usage = [&parser] {
        QString text = parser.helpText();
        const qsizetype line_end = text.indexOf(QLatin1Char('\n'));
        return QStringLiteral("Usage: ") + kProgramName + QStringLiteral(" [options]") +
               text.mid(line_end);
    };
    if (!parser.parse(arguments)) {
        Print(stderr, kProgramName + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') +
                          usage());
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        Print(stderr, kProgramName + QStringLiteral(": unexpected argument '") +
                          parser.positionalArguments().front() + QStringLiteral("'\n") + usage());
        return 2;
    }
    if (parser.isSet(help)) {
        Print(stdout, usage());
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, VersionText());
        return 0;
    }
    return std::nullopt;
}
