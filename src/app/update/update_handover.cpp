#include "app/update/update_handover.h"

#include "app/update/log.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/process.h"

namespace {

// Both scripts get file names only as arguments ("$1" …), never in their
// text, and end only this installation's processes: those running the
// program's own file or its old copy beside it, never a program of the same
// name in another folder. The pause lets this process end first.

// $1 the program's path, $2 the old program's path.
QString HandoverScript() {
    return platform::EndProcessesShellFunction() + QStringLiteral(
                                                       "sleep 1\n"
                                                       "end_processes \"$1\" \"$2\"\n"
                                                       "rm -f -- \"$2\"\n"
                                                       "\"$1\" </dev/null >/dev/null 2>&1 &\n");
}

// $1 the program's path, $2 the old program's path.
QString SelfDeleteScript() {
    return platform::EndProcessesShellFunction() + QStringLiteral(
                                                       "sleep 1\n"
                                                       "end_processes \"$1\" \"$2\"\n"
                                                       "rm -f -- \"$1\"\n");
}

}  // namespace

bool SwapInNewProgram(const QString& program, const QString& side, const QString& old) {
    if (platform::ExchangeFiles(side, program)) {
        // Should this fail, the old program stays under the side file's
        // name, which the next start removes.
        if (!platform::ReplaceFile(side, old))
            qCWarning(LogUpdate) << "the old program could not move to" << old;
        return true;
    }
    qCInfo(LogUpdate) << "the file system cannot exchange names: linking the old program to" << old;
    if (!platform::LinkFile(program, old)) {
        qCWarning(LogUpdate) << "the old program could not be linked to" << old;
        return false;
    }
    if (platform::ReplaceFile(side, program)) return true;
    qCWarning(LogUpdate) << "the new program could not take the name" << program;
    platform::RemoveFile(old);
    return false;
}

void RunHandover(const QString& program, const QString& old) {
    platform::RunShellScriptDetached(HandoverScript(), {program, old});
    platform::EndProcessNow(0);
}

void RunSelfDelete(const QString& program, const QString& old) {
    platform::RunShellScriptDetached(SelfDeleteScript(), {program, old});
    platform::EndProcessNow(0);
}
