#include "UCredenciais.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A file of /proc is read whole: its size says nothing.
QByteArray FLeProc(const QString& pCaminho)
{
    QFile arquivo(pCaminho);
    return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
}

// "MAJ:MIN:INODE" as /proc/locks writes it, the device numbers in hex.
// Without pDispositivo the inode alone: on btrfs and overlayfs the device
// /proc/locks names is not the one stat gives.
bool FMesmoArquivo(const QByteArray& pCampo, const struct stat& pArquivo, bool pDispositivo)
{
    const QList<QByteArray> partes = pCampo.split(':');
    if (partes.size() != 3)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    const unsigned maior = partes[0].toUInt(&ok1, 16);
    const unsigned menor = partes[1].toUInt(&ok2, 16);
    const qulonglong inode = partes[2].toULongLong(&ok3);
    const bool dispositivo = maior == major(pArquivo.st_dev) && menor == minor(pArquivo.st_dev);
    return ok1 && ok2 && ok3 && (dispositivo || !pDispositivo) && inode == pArquivo.st_ino;
}

} // namespace

std::optional<TCredenciais::TProcesso> TCredenciais::FDoPar(qintptr pSocket)
{
    ucred credenciais{};
    socklen_t tamanho = sizeof credenciais;
    if (pSocket < 0 ||
        ::getsockopt(static_cast<int>(pSocket), SOL_SOCKET, SO_PEERCRED, &credenciais, &tamanho) != 0 ||
        credenciais.pid <= 0)
        return std::nullopt;
    return TProcesso{credenciais.pid, credenciais.uid};
}

std::optional<TCredenciais::TProcesso> TCredenciais::FDonoDaTrava(int pDescritor)
{
    struct stat arquivo {};
    if (::fstat(pDescritor, &arquivo) != 0)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10952753 0 EOF"; a waiter's line
    // carries "->" after the number and holds nothing.
    const QList<QByteArray> linhas = FLeProc(QStringLiteral("/proc/locks")).split('\n');
    for (const bool dispositivo : {true, false}) {
        for (const QByteArray& linha : linhas) {
            const QList<QByteArray> c = linha.simplified().split(' ');
            if (c.size() < 6 || c[1] != "FLOCK" || !FMesmoArquivo(c[5], arquivo, dispositivo))
                continue;
            // The taker's number stays after it died, while a child it
            // handed the descriptor to holds the lock on.
            const auto pid = static_cast<pid_t>(c[4].toInt());
            if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
                return TProcesso{0, cContaNenhuma};
            if (const std::optional<uid_t> uid = FUidDoProcesso(pid))
                return TProcesso{pid, *uid};
        }
    }
    return std::nullopt;
}

// The effective account, which is the one that opened the lock.
std::optional<uid_t> TCredenciais::FUidDoProcesso(pid_t pPid)
{
    for (const QByteArray& linha : FLeProc(QStringLiteral("/proc/%1/status").arg(pPid)).split('\n')) {
        if (!linha.startsWith("Uid:"))
            continue;
        const QList<QByteArray> c = linha.simplified().split(' ');
        bool ok = false;
        const uint uid = c.value(2).toUInt(&ok);
        return ok ? std::optional<uid_t>(uid) : std::nullopt;
    }
    return std::nullopt;
}

bool TCredenciais::FContaDoPosto(uid_t pUid, const QString& pDiretorio)
{
    if (pUid == ::geteuid() || pUid == 0)
        return true;
    struct stat diretorio {};
    if (::stat(QFile::encodeName(pDiretorio).constData(), &diretorio) != 0)
        return false;
    // The owner may give itself the right it lacks.
    if (pUid == diretorio.st_uid || (diretorio.st_mode & S_IWOTH))
        return true;
    return (diretorio.st_mode & S_IWGRP) && FNoGrupo(pUid, diretorio.st_gid);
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
    if (::getpwuid_r(pUid, &conta, memoria.data(), memoria.size(), &achada) != 0 || !achada)
        return QString::number(pUid);
    return QString::fromLocal8Bit(conta.pw_name);
}
