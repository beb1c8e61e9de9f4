#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

// Who is at the other end of a local socket, or holds a lock: the kernel's
// word, which no process can forge. The station's programs talk to each
// other over local sockets whose names or paths any account can compute;
// only these answers tell the station's own programs from a stranger's.
class TCredenciais {
public:
    struct TProcesso {
        pid_t vPid = 0;
        uid_t vUid = 0;
    };

    // The process that listens on, or connected to, the other end of a
    // connected local socket (SO_PEERCRED).
    static std::optional<TProcesso> FDoPar(qintptr pSocket);

    // The process holding a flock() on the file or directory open as pDescritor,
    // as /proc/locks names it; nothing when none holds it, or it cannot be
    // told yet. A lock whose taker is gone (its descriptor handed on to a
    // child) is no connector's, whose locks die with it: its holder comes
    // with pid 0 and an account nobody has.
    static std::optional<TProcesso> FDonoDaTrava(int pDescritor);
    static constexpr uid_t cContaNenhuma = static_cast<uid_t>(-1);

    // An account allowed to write pDiretorio by its owner, group and mode
    // (the mode only: a read-only mount still has its station accounts),
    // this process's own account, or root.
    static bool FContaDoPosto(uid_t pUid, const QString& pDiretorio);

    // The account's login name; its number when it has none.
    static QString FNomeUsuario(uid_t pUid);

private:
    static std::optional<uid_t> FUidDoProcesso(pid_t pPid);
    static bool FNoGrupo(uid_t pUid, gid_t pGrupo);
};
