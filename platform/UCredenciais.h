#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// Who is at the other end of a local socket: the kernel's word, which no
// process can forge. The station's programs talk to each other over local
// sockets whose paths any account can compute; only this answer, and files
// that only the station's accounts may open, tell the station's own
// programs from a stranger's.
class TCredenciais {
public:
    struct TProcesso {
        pid_t vPid = 0;
        uid_t vUid = 0;
    };

    // The process that listens on, or connected to, the other end of a
    // connected local socket (SO_PEERCRED).
    static std::optional<TProcesso> FDoPar(qintptr pSocket);

    // An account allowed to write pDiretorio by its owner, group and mode
    // (the mode only: a read-only mount still has its station accounts),
    // this process's own account, or root.
    static bool FContaDoPosto(uid_t pUid, const QString& pDiretorio);
    // Opens the file pNome of the directory open as pDiretorio to exactly
    // its station accounts, with pDireitos (04 read, 06 read and write): its
    // owner; the directory's group when that group may write the directory;
    // everyone when everyone may. The file takes the directory's group, and,
    // made by root, the directory's owner. Only the file's owner or root
    // can: another account's file stays as it is. False when the file is
    // gone, or this process could not set the mode on a file of its own.
    static bool FAbreAoPosto(int pDiretorio, const QByteArray& pNome, mode_t pDireitos);

    // The account's login name; its number when it has none.
    static QString FNomeUsuario(uid_t pUid);

private:
    static bool FNoGrupo(uid_t pUid, gid_t pGrupo);
};
