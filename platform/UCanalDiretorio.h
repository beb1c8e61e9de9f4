#pragma once

#include "UDescritorArquivo.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <sys/types.h>

// A local socket whose file lives in a directory that only the station's
// accounts may write. A listener there was let in by the directory's own
// permissions, which no other account can imitate from outside it, and the
// file's mode keeps other accounts from even connecting to it (and from
// filling its queue). The file is reached through an open descriptor of the
// directory: a socket's address holds 108 bytes, and a program directory's
// path may be longer.
class TCanalDiretorio {
public:
    // Listens on pNome in the directory open as pDiretorio, in place of a
    // file a process that died left there: only the holder of the
    // directory may do so. Nothing listens when the file cannot be made (a
    // read-only directory).
    TCanalDiretorio(int pDiretorio, const QByteArray& pNome);
    // Removes the file, unless it is no longer the one this made.
    ~TCanalDiretorio();
    TCanalDiretorio(const TCanalDiretorio&) = delete;
    TCanalDiretorio& operator=(const TCanalDiretorio&) = delete;

    bool FEscutando() const { return vEscuta.FAberto(); }
    // The listening socket, non-blocking: its connections come with accept4.
    int Descritor() const { return vEscuta.get(); }

    enum class TConexao {
        Conectado,
        Ninguem, // no listener: no file, or one a process that died left
        Negado, // the file's mode keeps this account out
    };
    // Connects to pNome in the directory open as pDiretorio; a listener whose
    // queue is full is tried again until pPrazo.
    static TConexao FConecta(int pDiretorio, const QByteArray& pNome, const QDeadlineTimer& pPrazo,
                             TDescritorArquivo& pSocket);
    // Sends pPedido and reads one line of answer into pResposta, until
    // pPrazo; false when no whole line came.
    static bool FPergunta(int pSocket, const QByteArray& pPedido, const QDeadlineTimer& pPrazo, QByteArray& pResposta);
    // The account that made the file pNome, if there is one.
    static bool FDonoDoArquivo(int pDiretorio, const QByteArray& pNome, uid_t& pDono);

private:
    TDescritorArquivo vDiretorio;
    const QByteArray vNome;
    TDescritorArquivo vEscuta;
    ino_t vArquivo = 0;
};
