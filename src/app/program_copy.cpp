#include "app/program_copy.h"

#include "app/log.h"
#include "platform/paths.h"
#include "platform/program_image.h"

void RunFromUserCopyWhenNeeded(char** argv) {
    const QString folder = platform::ProgramDirectory();
    if (folder.isEmpty() || platform::FolderWritable(folder)) return;
    const QString copy_folder = platform::UserProgramFolder();
    if (copy_folder.isEmpty()) return;
    const QString copy = copy_folder + platform::PathSeparator() + platform::ProgramFileName();
    // A copy that updated itself from the chain's server is a later build
    // than the packaged program and stays; an older or unreadable one is
    // replaced. Should that fail, an older copy still runs better than this
    // program does from a folder where it can keep nothing.
    const QString copy_stamp = platform::ProgramFileBuildStamp(copy);
    if (copy_stamp.isEmpty() || copy_stamp < platform::BuildStamp()) {
        if (!platform::InstallProgramFile(platform::ProgramPath(), copy)) {
            qCWarning(LogApp) << "program not installed into" << copy_folder;
            if (copy_stamp.isEmpty()) return;
        }
    }
    // The copy runs from a folder it can write, so it never comes back here.
    if (!platform::FolderWritable(copy_folder)) {
        qCWarning(LogApp) << "program folder" << copy_folder << "cannot be written either";
        return;
    }
    platform::ExecProgram(copy, argv);
    qCWarning(LogApp) << "the program in" << copy_folder << "could not be started";
}
