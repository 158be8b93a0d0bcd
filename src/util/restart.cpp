#include "util/restart.h"

#include <QFile>
#include <QSaveFile>

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/program_files.h"

namespace {

// A shell word that holds every character of text literally, blanks, quotes,
// "$", "`", "\" and line breaks included: 'it'\''s' is the word it's.
QString ShellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The steps of the restart: a one-second pause, the program started in the
// background (it outlives the script, which runs in a session of its own),
// then the script removed by its full path, so it does not stay behind
// whatever the current folder is. Paths go into the script as UTF-8, the
// bytes the file system uses for them.
QString RestartScript(const QString& program_path, const QString& script_path) {
    return QStringLiteral("sleep 1\n") + ShellQuoted(program_path) + QStringLiteral(" &\n") +
           QStringLiteral("rm -f -- ") + ShellQuoted(script_path) + QLatin1Char('\n');
}

bool WriteScript(const QString& path, const QByteArray& bytes) {
    // Written aside and renamed over the old one: the script that runs is
    // either the whole new one or, when writing fails, the old one untouched.
    // A folder that allows no new files still lets an existing script be
    // overwritten in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) return false;
    if (!file.commit()) return false;
    platform::MakeExecutable(path);
    return true;
}

}  // namespace

void RestartSelf() {
    const QString script = platform::InProgramDirectory(
        program_files::kRestartScriptBaseName.toString() + platform::ScriptExtension());
    if (!script.isEmpty()) {
        const QString program = platform::InProgramDirectory(platform::ProgramFileName());
        WriteScript(script, RestartScript(program, script).toUtf8());
        // A left-over script still runs when this one could not be written.
        if (QFile::exists(script)) platform::RunShellScriptFileDetached(script);
    }
    platform::EndProcessNow(0);
}
