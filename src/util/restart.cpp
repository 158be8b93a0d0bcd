#include "util/restart.h"

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/log.h"
#include "util/program_files.h"

namespace {

// The steps of the restart: a one-second pause, the program started in the
// background (it outlives the script, which runs in a session of its own),
// then the script removed. The paths come as "$1" (the program) and "$2"
// (the script), the system's bytes, never spliced into the text. The shell
// reads the script through the descriptor it was handed (9), which the
// program it starts need not hold.
constexpr char kRestartScript[] =
    "exec 9<&-\n"
    "sleep 1\n"
    "program=$1 script=$2\n"
    "shift 2\n"
    "\"$program\" \"$@\" &\n"
    "rm -f -- \"$script\"\n";

}  // namespace

void RestartSelf(const QStringList& arguments, const std::function<void()>& before_end) {
    const QString script = platform::InProgramDirectory(
        program_files::kRestartScriptBaseName.toString() + platform::ScriptExtension());
    if (script.isEmpty()) {
        qCWarning(LogUtil) << "restart: the program's folder is unknown; the program goes on";
        return;
    }
    const QString program = platform::InProgramDirectory(platform::ProgramFileName());
    // Only the script written here runs, read through the descriptor it was
    // written with: one that could not be written, or that another user put
    // under its name, never does.
    platform::NewFile file(script, platform::kProgramMode);
    if (!file.open() || !file.write(kRestartScript) || !file.commit(true)) {
        qCWarning(LogUtil) << "restart: the script was not written, the program goes on:" << script
                           << file.error();
        return;
    }
    if (!platform::RunShellScriptFileDetached(file.descriptor(), script,
                                              QStringList{program, script} + arguments)) {
        qCWarning(LogUtil) << "restart: the shell did not start, the program goes on";
        platform::RemoveFile(script);
        return;
    }
    if (before_end) before_end();
    platform::EndProcessNow(0);
}
