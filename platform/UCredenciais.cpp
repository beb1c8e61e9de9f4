/*
 * Answers account questions from the kernel and the account database. It finds who is at the other
 * end of a local socket, whether a uid counts as one of the station's accounts, and sets a file's
 * group and mode to match who may write its directory. FContaDoPosto and FAbreAoPosto both take
 * rights from the directory's owner, group and write bits. FNoGrupo resolves group membership
 * through getpwuid_r and getgrouplist.
 */
#include "UCredenciais.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<TCredenciais::TProcesso> TCredenciais::FDoPar(qintptr pSocket)
{
    ucred credenciais{};
    socklen_t tamanho = sizeof credenciais;
    // SO_PEERCRED gives the peer's credentials as of its connect. A negative descriptor, a failed
    // query or a pid of 0 or less yields no process.
    if (pSocket < 0 ||
        ::getsockopt(static_cast<int>(pSocket), SOL_SOCKET, SO_PEERCRED, &credenciais, &tamanho) != 0 ||
        credenciais.pid <= 0)
        return std::nullopt;
    return TProcesso{credenciais.pid, credenciais.uid};
}

bool TCredenciais::FContaDoPosto(uid_t pUid, const QString& pDiretorio)
{
    // This process's effective account and root always count, with no look at the directory.
    if (pUid == ::geteuid() || pUid == 0)
        return true;
    struct stat diretorio {};
    if (::stat(QFile::encodeName(pDiretorio).constData(), &diretorio) != 0)
        return false;
    // The owner may give itself the right it lacks.
    if (pUid == diretorio.st_uid || (diretorio.st_mode & S_IWOTH))
        return true;
    // A group-writable directory admits only members of its group, counting primary and
    // supplementary groups.
    return (diretorio.st_mode & S_IWGRP) && FNoGrupo(pUid, diretorio.st_gid);
}

bool TCredenciais::FAbreAoPosto(int pDiretorio, const QByteArray& pNome, mode_t pDireitos)
{
    struct stat diretorio {};
    struct stat arquivo {};
    const char* const nome = pNome.constData();
    // Only regular files and sockets, looked at without following links, are adjusted.
    if (::fstat(pDiretorio, &diretorio) != 0 || ::fstatat(pDiretorio, nome, &arquivo, AT_SYMLINK_NOFOLLOW) != 0 ||
        (!S_ISREG(arquivo.st_mode) && !S_ISSOCK(arquivo.st_mode)))
        return false;
    const bool raiz = ::geteuid() == 0;
    // A non-root process cannot change a file another account owns, so it leaves that file as it
    // is and reports success.
    if (arquivo.st_uid != ::geteuid() && !raiz)
        return true;
    // -1 leaves the owner unchanged; root instead hands the file to the directory's owner. A
    // failed chown leaves the old group recorded, so no group bits are granted below.
    const uid_t dono = raiz ? diretorio.st_uid : static_cast<uid_t>(-1);
    if ((arquivo.st_gid != diretorio.st_gid || (raiz && arquivo.st_uid != diretorio.st_uid)) &&
        ::fchownat(pDiretorio, nome, dono, diretorio.st_gid, AT_SYMLINK_NOFOLLOW) == 0)
        arquivo.st_gid = diretorio.st_gid;
    // The owner reads and writes whatever the others may.
    mode_t modo = (pDireitos | 02) << 6;
    if ((diretorio.st_mode & S_IWGRP) && arquivo.st_gid == diretorio.st_gid)
        modo |= pDireitos << 3;
    if (diretorio.st_mode & S_IWOTH)
        modo |= pDireitos;
    // chmod runs only when the permission bits differ from the wanted mode.
    return (arquivo.st_mode & 07777) == modo || ::fchmodat(pDiretorio, nome, modo, 0) == 0;
}

bool TCredenciais::FNoGrupo(uid_t pUid, gid_t pGrupo)
{
    passwd conta{};
    passwd* achada = nullptr;
    std::vector<char> memoria(16384);
    if (::getpwuid_r(pUid, &conta, memoria.data(), memoria.size(), &achada) != 0 || !achada)
        return false;
    if (conta.pw_gid == pGrupo)
        return true;
    // When 64 entries are too few, getgrouplist returns -1 and sets quantos to the count needed,
    // so one second call with that size is made.
    int quantos = 64;
    std::vector<gid_t> grupos(static_cast<size_t>(quantos));
    if (::getgrouplist(conta.pw_name, conta.pw_gid, grupos.data(), &quantos) < 0) {
        grupos.resize(static_cast<size_t>(quantos));
        if (::getgrouplist(conta.pw_name, conta.pw_gid, grupos.data(), &quantos) < 0)
            return false;
    }
    grupos.resize(static_cast<size_t>(quantos));
    return std::find(grupos.begin(), grupos.end(), pGrupo) != grupos.end();
}

QString TCredenciais::FNomeUsuario(uid_t pUid)
{
    passwd conta{};
    passwd* achada = nullptr;
    std::vector<char> memoria(16384);
    // An account missing from the database, or a failed lookup, is named by its number.
    if (::getpwuid_r(pUid, &conta, memoria.data(), memoria.size(), &achada) != 0 || !achada)
        return QString::number(pUid);
    return QString::fromLocal8Bit(conta.pw_name);
}
