#include "app/program_copy.h"

#include <QDir>
#include <QFileInfo>

#include "app/launchers.h"
#include "app/log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/program_image.h"

namespace {

// Beside the user's copy: the path of the installed program it was made from,
// in UTF-8 on one line. A copy without it is a portable install.
constexpr QStringView kInstalledRecord = u"installed-program";

struct Situation {
    StartFacts facts;
    QString copy_folder;
    /// The user's copy.
    QString copy;
    /// The installed program.
    QString installed;
};

QString RecordPath(const QString& copy_folder) {
    return copy_folder + platform::PathSeparator() + kInstalledRecord.toString();
}

QString ReadRecord(const QString& copy_folder) {
    QByteArray bytes;
    if (platform::ReadRegularFile(RecordPath(copy_folder), &bytes) != platform::ReadResult::Read)
        return {};
    const QString path = platform::DecodePath(bytes.left(64 * 1024).trimmed());
    return QDir::isAbsolutePath(path) ? path : QString();
}

bool WriteRecord(const QString& copy_folder, const QString& installed) {
    if (ReadRecord(copy_folder) == installed) return true;
    QString error;
    if (platform::WriteNewFile(RecordPath(copy_folder), platform::EncodePath(installed) + '\n',
                               platform::kTextMode, &error))
        return true;
    qCWarning(LogApp) << "installed program not recorded beside the copy:" << error;
    return false;
}

bool SameFolder(const QString& a, const QString& b) {
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

Situation Look() {
    Situation s;
    s.facts.own = platform::BuildStamp();
    const QString folder = platform::ProgramDirectory();
    s.copy_folder = platform::UserProgramFolder();
    if (folder.isEmpty() || s.copy_folder.isEmpty()) return s;
    // A folder others may write is no more the program's than the package's
    // place is: what it keeps there (its scripts, its settings, itself)
    // another user could change.
    if (platform::PackagedProgramFolder(folder) || !platform::FolderPrivateToUser(folder)) {
        s.facts.from_package_place = true;
        s.copy = s.copy_folder + platform::PathSeparator() + platform::ProgramFileName();
        s.installed = platform::ProgramPath();
        // A copy another user could have changed is replaced, never run.
        if (platform::FilePrivateToUser(s.copy))
            s.facts.other = platform::ProgramFileBuildStamp(s.copy);
    } else if (SameFolder(folder, s.copy_folder)) {
        s.installed = ReadRecord(s.copy_folder);
        if (s.installed.isEmpty()) return s;
        s.copy = platform::ProgramPath();
        s.facts.installed_copy = true;
        const QFileInfo installed(s.installed);
        s.facts.installed_present = installed.isFile() && installed.isExecutable();
        s.facts.other = platform::ProgramFileBuildStamp(s.installed);
    }
    return s;
}

}  // namespace

StartChoice ChooseStart(const StartFacts& facts) {
    if (facts.from_package_place)
        return facts.other.isEmpty() || facts.other < facts.own ? StartChoice::kInstallThenCopy
                                                                : StartChoice::kCopy;
    if (!facts.installed_copy) return StartChoice::kHere;
    if (!facts.installed_present) return StartChoice::kInstalledGone;
    // An installed program that is no program of ours is not taken.
    return !facts.other.isEmpty() && facts.other > facts.own ? StartChoice::kTakeInstalled
                                                             : StartChoice::kHere;
}

std::optional<int> RunTheBuildForThisUser(char** argv) {
    const Situation s = Look();
    const QString& own = s.facts.own;
    const StartChoice choice = ChooseStart(s.facts);
    // The copy's folder is used only when it is the user's alone; else the
    // program runs where it is, as it would without a home.
    if ((choice == StartChoice::kInstallThenCopy || choice == StartChoice::kCopy) &&
        platform::PathExists(s.copy_folder) && !platform::FolderPrivateToUser(s.copy_folder)) {
        qCWarning(LogApp) << "the user's program folder" << s.copy_folder
                          << "is not the user's alone: the program runs where it is";
        return std::nullopt;
    }
    switch (choice) {
    case StartChoice::kHere:
        return std::nullopt;
    case StartChoice::kInstalledGone:
        qCInfo(LogApp).noquote()
            << QStringLiteral(
                   "the installed program %1 was removed: the user's copy (build %2) "
                   "removes its launchers and does not start")
                   .arg(s.installed, own);
        RemoveShortcuts();
        return 0;
    case StartChoice::kTakeInstalled:
        if (!platform::InstallProgramFile(s.installed, s.copy)) {
            qCWarning(LogApp).noquote()
                << QStringLiteral(
                       "the installed program %1 (build %2) not installed over the "
                       "user's copy %3 (build %4); the copy runs")
                       .arg(s.installed, s.facts.other, s.copy, own);
            return std::nullopt;
        }
        qCInfo(LogApp).noquote()
            << QStringLiteral(
                   "user's copy %1 upgraded from the installed program %2: build %3 -> %4")
                   .arg(s.copy, s.installed, own, s.facts.other);
        platform::ExecProgram(s.copy, argv);
        qCWarning(LogApp) << "the program" << s.copy << "could not be started";
        return std::nullopt;
    case StartChoice::kInstallThenCopy: {
        const QString before = !s.facts.other.isEmpty() ? s.facts.other
                               : QFile::exists(s.copy)  ? QStringLiteral("not a program of ours")
                                                        : QStringLiteral("none");
        if (platform::InstallProgramFile(s.installed, s.copy)) {
            qCInfo(LogApp).noquote()
                << QStringLiteral("user's copy %1 installed from %2: build %3 -> %4")
                       .arg(s.copy, s.installed, before, own);
        } else {
            qCWarning(LogApp).noquote() << "program not installed into" << s.copy_folder;
            // Should that fail, an older copy still runs better than this
            // program does from a folder where it can keep nothing.
            if (s.facts.other.isEmpty()) return std::nullopt;
        }
    }
        [[fallthrough]];
    case StartChoice::kCopy:
        // The copy runs from a folder it can write, so it never comes back here.
        if (!platform::FolderWritable(s.copy_folder)) {
            qCWarning(LogApp) << "program folder" << s.copy_folder << "cannot be written either";
            return std::nullopt;
        }
        if (!WriteRecord(s.copy_folder, s.installed))
            qCWarning(LogApp) << "the installed program's path not recorded in" << s.copy_folder;
        platform::ExecProgram(s.copy, argv);
        qCWarning(LogApp) << "the program in" << s.copy_folder << "could not be started";
        return std::nullopt;
    }
    return std::nullopt;
}

QString LauncherTarget() {
    const Situation s = Look();
    return s.facts.installed_copy && s.facts.installed_present ? s.installed
                                                               : platform::ProgramPath();
}

VersionSource BuildForVersion() {
    const Situation s = Look();
    VersionSource v;
    v.runs_from = platform::ProgramPath();
    switch (ChooseStart(s.facts)) {
    case StartChoice::kHere:
        break;
    case StartChoice::kCopy:
        v.ask = s.copy;
        v.runs_from = s.copy;
        break;
    case StartChoice::kInstallThenCopy:
        v.runs_from = s.copy;
        break;
    case StartChoice::kTakeInstalled:
        v.ask = s.installed;
        break;
    case StartChoice::kInstalledGone:
        v.removed = s.installed;
        break;
    }
    return v;
}
