/*
 * Answers the command line before any application object exists. HandleCommandLine parses the
 * arguments and tests them in a fixed order: parse error, stray argument, help, version. The first
 * that applies prints and returns the exit code for main, while nullopt lets the start go on with
 * its options filled in. For the version, BuildForVersion names the build that would run, and this
 * process may be replaced by that program so that it describes itself.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "app/program_copy.h"
#include "platform/program_image.h"

namespace {

const QString kProgramName = QStringLiteral("r27-desktop");

// Asked by a program that handed --version on, the one asked answers itself.
constexpr char kVersionAsked[] = "R27_VERSION_ASKED";

// The key and the stamp are those compiled into the running build, which is why another build has
// to be asked to print its own text.
QString VersionText(const QString& update_key, const VersionSource& source) {
    QString text = kProgramName + QLatin1Char(' ') + QStringLiteral(R27_PROGRAM_VERSION) +
                   QStringLiteral(" (build ") + platform::BuildStamp() + QStringLiteral(")\n");
    text += QStringLiteral("runs from ") + source.runs_from + QLatin1Char('\n');
    text += update_key.isEmpty()
                ? QStringLiteral("updates: no signature required (checked by MD5 alone)\n")
                : QStringLiteral("updates: signed only, with the build's key %1\n").arg(update_key);
    if (!source.removed.isEmpty())
        text += QStringLiteral("does not start: the installed program ") + source.removed +
                QStringLiteral(" was removed\n");
    return text;
}

void Print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, char** argv, const QString& update_key,
                                     StartOptions* options) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // With the program name alone, the options keep their defaults, both false.
    if (arguments.size() <= 1) return std::nullopt;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The lottery counter's companion on the till: a floating logo, a tray icon and the\n"
        "chain's web application with the shop's and the clerk's identity.\n"
        "Started without options it runs, showing the logo."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Show the version, the build stamp and the update check of the\n"
                       "build that runs for this user, and end."));
    const QCommandLineOption open_browser(
        QStringLiteral("open-browser"),
        QStringLiteral("Run, and open the browser window with the logo."));
    // Passed by the program's own restart after its web engine failed.
    QCommandLineOption engine_restart(QStringLiteral("engine-restart"));
    // Hidden, yet still registered: parse() refuses unknown options, so without it the program's
    // own restart would end with exit code 2.
    engine_restart.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(open_browser);
    parser.addOption(engine_restart);
    // Qt's help text starts from the program's path, which it learns from an
    // application object; the usage line names the program itself instead.
    const auto usage = [&parser] {
        QString text = parser.helpText();
        // The first line of Qt's text is swapped for our own; mid() starts at the line break
        // itself, so none is added.
        const qsizetype line_end = text.indexOf(QLatin1Char('\n'));
        return QStringLiteral("Usage: ") + kProgramName + QStringLiteral(" [options]") +
               text.mid(line_end);
    };
    // parse() only reports an error, whereas process() would print and exit by itself.
    if (!parser.parse(arguments)) {
        Print(stderr, kProgramName + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') +
                          usage());
        return 2;
    }
    // Words after "--" land here too: "r27-desktop -- --help" is refused with "unexpected argument
    // '--help'".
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
        // The build that runs for this user answers: the user's copy when
        // it is the later build.
        const VersionSource source = BuildForVersion();
        // The variable survives the exec, so the program asked finds it set and prints its own
        // text instead of handing on again; it must be set before the exec. ExecProgram comes back
        // only when it failed, and then this build answers below.
        if (!source.ask.isEmpty() && !qEnvironmentVariableIsSet(kVersionAsked)) {
            qputenv(kVersionAsked, "1");
            platform::ExecProgram(source.ask, argv);
        }
        Print(stdout, VersionText(update_key, source));
        return 0;
    }
    // Reached only for a start; a caller that passes no options still gets the checks above.
    if (options) {
        options->open_browser = parser.isSet(open_browser);
        options->after_engine_restart = parser.isSet(engine_restart);
    }
    return std::nullopt;
}
