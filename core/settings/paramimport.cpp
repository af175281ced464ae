#include "core/settings/paramimport.h"

#include "core/base/logging.h"
#include "core/settings/paramfolder.h"
#include "core/settings/tablefile.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// What an import's kept copy and its mark of an added file add to the file's name.
constexpr char kImportKeptPrefix[] = ".import-kept-";
constexpr char kImportAbsentPrefix[] = ".import-absent-";

// Each new file under a name of its own until every one is written.
QString stagedImportName(size_t index)
{
    return QLatin1String(kImportNamePrefix) + QStringLiteral("new-%1").arg(index);
}

// A kept copy that cannot be a second name is written under this one first, so that a kept
// copy a start finds is always whole.
QString copyingImportName(size_t index)
{
    return QLatin1String(kImportNamePrefix) + QStringLiteral("copying-%1").arg(index);
}

// One file of the import on its way into place.
struct Placed
{
    QString name;   // the settings file
    QString staged; // its new content
    QString kept;   // the file it replaces; "" when new
    QString absent; // the mark that the file is new; "" when not
};

// Puts the folder back as it was: each replaced file from its kept copy (one rename, which
// replaces the new file), each new file removed, then what is left of the import's own
// names; synced, so the undo lasts too. A file that cannot be put back keeps its copy or
// mark, which the next start puts back.
void undoImport(KeptFolder &folder, const std::vector<Placed> &plan, size_t renamed)
{
    std::vector<bool> undone(plan.size(), false);
    for (size_t i = renamed; i-- > 0;) {
        const Placed &p = plan[i];
        if (p.kept.isEmpty()) {
            undone[i] = folder.remove(p.name);
            if (!undone[i])
                qCWarning(lcCore) << "cannot remove" << folder.filePath(p.name)
                                  << "after a failed import; the next start removes it";
        } else {
            undone[i] = folder.rename(p.kept, p.name);
            if (!undone[i])
                qCWarning(lcCore) << "cannot put back" << folder.filePath(p.name) << "; its old content is in"
                                  << folder.filePath(p.kept) << ", which the next start puts back";
        }
    }
    for (size_t i = 0; i < plan.size(); ++i) {
        folder.remove(plan[i].staged);
        if (i >= renamed || undone[i]) {
            if (!plan[i].kept.isEmpty())
                folder.remove(plan[i].kept);
            if (!plan[i].absent.isEmpty())
                folder.remove(plan[i].absent);
        }
    }
    folder.sync();
}

// Gives the file the kept copy's name: a hard link, or else a copy that reaches that name
// only whole.
bool keepCopy(KeptFolder &folder, const Placed &p, size_t index)
{
    const QString copying = copyingImportName(index);
    if (folder.remove(copying) && folder.secondName(p.name, copying) && folder.rename(copying, p.kept))
        return true;
    folder.remove(copying);
    return false;
}

// A settings file whose place holds a folder (or anything but a regular file) cannot be
// replaced: an import without it would put in force a set the archive never held.
bool everyTargetReplaceable(KeptFolder &folder, const QList<ImportFile> &files)
{
    for (const ImportFile &file : files) {
        if (folder.exists(file.name) && !folder.isFile(file.name)) {
            qCWarning(lcCore) << "cannot write" << folder.filePath(file.name)
                              << ": it is not a regular file; nothing is imported";
            return false;
        }
    }
    return true;
}

// Every file is written in full first, each under a staged name of its own; only when all
// are written does the first one replace its target, so a failed write leaves the folder's
// files alone. What was written is in plan, for the undo.
bool stageImport(KeptFolder &folder, const QList<ImportFile> &files, std::vector<Placed> *plan)
{
    for (const ImportFile &file : files) {
        Placed p{file.name, stagedImportName(plan->size()), importKeptName(file.name), importAbsentName(file.name)};
        folder.remove(p.staged);
        if (!folder.writeNew(p.staged, file.data)) {
            qCWarning(lcCore) << "cannot write" << folder.filePath(p.name) << std::strerror(errno);
            return false;
        }
        plan->push_back(p);
    }
    return true;
}

// A table another program holds is not replaced under it; the others are held, in holds,
// from here to the last rename, so that none is taken meanwhile.
bool holdTables(KeptFolder &folder, const std::vector<Placed> &plan,
                std::vector<std::unique_ptr<DatabaseFileHold>> *holds, std::optional<FileFailure> *refusal)
{
    const QStringList tables = settingsTableNames();
    for (const Placed &p : plan) {
        if (!tables.contains(p.name))
            continue;
        holds->push_back(std::make_unique<DatabaseFileHold>());
        QByteArray current;
        if (const std::optional<FileFailure> held = holdForReplacement(folder, p.name, *holds->back(), &current)) {
            qCWarning(lcCore).noquote() << fileFailureText(*held, QString()) + QLatin1String("; nothing is replaced");
            if (refusal)
                *refusal = held;
            return false;
        }
    }
    return true;
}

// Each file about to be replaced kept under a second name, each file about to be added marked
// as new; plan says which of the two each has.
bool keepWhatIsReplaced(KeptFolder &folder, std::vector<Placed> *plan)
{
    for (size_t i = 0; i < plan->size(); ++i) {
        Placed &p = (*plan)[i];
        folder.remove(p.kept);
        folder.remove(p.absent);
        if (!folder.exists(p.name)) {
            p.kept.clear();
            if (!folder.writeNew(p.absent, QByteArray())) {
                qCWarning(lcCore) << "cannot write" << folder.filePath(p.absent) << std::strerror(errno)
                                  << "; nothing is replaced";
                return false;
            }
            continue;
        }
        p.absent.clear();
        if (!keepCopy(folder, p, i)) {
            qCWarning(lcCore) << "cannot keep a copy of" << folder.filePath(p.name) << "; nothing is replaced";
            p.kept.clear();
            return false;
        }
    }
    return true;
}

// Each staged file renamed onto its settings file, in order; how many were, all of them
// unless one failed.
size_t renameIntoPlace(KeptFolder &folder, const std::vector<Placed> &plan, const ImportRenameCheck &mayRename)
{
    for (size_t i = 0; i < plan.size(); ++i) {
        const Placed &p = plan[i];
        bool renamed = false;
        if (mayRename && !mayRename(folder.filePath(p.name)))
            errno = EIO;
        else
            renamed = folder.rename(p.staged, p.name);
        if (!renamed) {
            qCWarning(lcCore) << "cannot replace" << folder.filePath(p.name) << std::strerror(errno)
                              << "; the settings folder is put back as it was";
            return i;
        }
    }
    return plan.size();
}

// The copies go before the mark done, each step on the disk before the next. What is left of
// either, the next start removes: the import is in place all the same.
void removeKeptCopies(KeptFolder &folder, const std::vector<Placed> &plan, const QString &done)
{
    bool copiesRemoved = true;
    for (const Placed &p : plan)
        copiesRemoved = folder.remove(p.kept.isEmpty() ? p.absent : p.kept) && copiesRemoved;
    if (!copiesRemoved || !folder.sync()) {
        qCWarning(lcCore) << "cannot remove the copies an import kept in" << folder.path() << ":" << std::strerror(errno)
                          << "; the import is in place, and the next start removes them";
        return;
    }
    if (!folder.remove(done) || !folder.sync())
        qCWarning(lcCore) << "cannot remove" << folder.filePath(done) << ":" << std::strerror(errno)
                          << "; the import is in place, and the next start removes it";
}
} // namespace

QString importKeptName(const QString &name)
{
    return QLatin1String(kImportKeptPrefix) + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString importAbsentName(const QString &name)
{
    return QLatin1String(kImportAbsentPrefix) + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

bool importSettingsFiles(KeptFolder &folder, const QList<ImportFile> &files, const ImportRenameCheck &mayRename,
                         std::optional<FileFailure> *refusal)
{
    if (!everyTargetReplaceable(folder, files))
        return false;
    std::vector<Placed> plan;
    const auto giveUp = [&](size_t renamed) {
        undoImport(folder, plan, renamed);
        return false;
    };
    if (!stageImport(folder, files, &plan))
        return giveUp(0);
    std::vector<std::unique_ptr<DatabaseFileHold>> holds;
    if (!holdTables(folder, plan, &holds, refusal))
        return giveUp(0);
    // The files about to be replaced keep a second name, and the files about to be added a
    // mark, until the import has marked its end: a rename that fails puts the whole folder
    // back as it was, and so does the next start after a stop. A mark of an earlier import
    // that could not be removed would keep the start from it.
    const QString done = QLatin1String(kImportDoneName);
    if (!folder.remove(done)) {
        qCWarning(lcCore) << "cannot remove" << folder.filePath(done) << std::strerror(errno) << "; nothing is replaced";
        return giveUp(0);
    }
    if (!keepWhatIsReplaced(folder, &plan))
        return giveUp(0);
    // A rename must never reach the disk before the copy or mark that undoes it.
    if (!folder.sync()) {
        qCWarning(lcCore) << "cannot sync the settings folder before an import:" << std::strerror(errno)
                          << "; nothing is replaced";
        return giveUp(0);
    }
    const size_t renamed = renameIntoPlace(folder, plan, mayRename);
    if (renamed < plan.size())
        return giveUp(renamed);
    // Until the folder is synced a power cut can take the import back, in part.
    if (!folder.sync()) {
        qCWarning(lcCore) << "cannot sync the settings folder after an import:" << std::strerror(errno)
                          << "; the settings folder is put back as it was";
        return giveUp(plan.size());
    }
    // From the mark on, the import is the one to load: its copies go only after it.
    if (!folder.writeNew(done, QByteArray()) || !folder.sync()) {
        qCWarning(lcCore) << "cannot mark the end of an import in the settings folder:" << std::strerror(errno)
                          << "; the settings folder is put back as it was";
        folder.remove(done);
        return giveUp(plan.size());
    }
    removeKeptCopies(folder, plan, done);
    return true;
}

bool putBackCutShortImport(KeptFolder &folder, const std::function<bool(const QString &name)> &fit)
{
    if (folder.exists(QLatin1String(kImportDoneName)))
        return false;
    bool changed = false;
    for (const QString &name : folder.entryNames()) {
        const bool kept = name.startsWith(QLatin1String(kImportKeptPrefix));
        if (!kept && !name.startsWith(QLatin1String(kImportAbsentPrefix)))
            continue;
        // A kept copy becomes the file; a mark removes one: neither is taken from another
        // user, nor through a link.
        if (!fit(name))
            continue;
        const qsizetype prefix = qstrlen(kept ? kImportKeptPrefix : kImportAbsentPrefix);
        const QString file = QUrl::fromPercentEncoding(name.mid(prefix).toUtf8());
        // An import writes the files of the folder itself, never beneath it.
        if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..") || file.contains(QLatin1Char('/'))) {
            qCWarning(lcCore).noquote() << "cannot put back" << folder.filePath(file) << "from" << folder.filePath(name)
                                        << ": it is no file of the settings folder itself";
            continue;
        }
        const bool done = kept ? folder.rename(name, file) : folder.remove(file);
        if (!done) {
            qCWarning(lcCore).noquote() << "cannot put back" << folder.filePath(file)
                                        << "as it stood before an import that did not end:" << qt_error_string(errno);
            continue;
        }
        changed = true;
        qCInfo(lcCore).noquote() << (kept ? "put back" : "removed") << folder.filePath(file)
                                 << "as it stood before an import that did not end";
    }
    if (changed)
        folder.sync();
    return changed;
}
