#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TPostoTeste;

// A Firebird server of the test's own on the loopback address, with its own
// configuration, port, lock directory and copy of the security database, so
// the tests can stop and start it under a connection.
class TServidorFirebird {
public:
    TServidorFirebird();
    ~TServidorFirebird();

    // Empty when the server can be run here; otherwise why not.
    const QString& Impedimento() const { return vImpedimento; }
    bool FInicia();
    // SIGKILL: the server dies as in a crash or a power cut.
    void PDerruba();
    // SIGSTOP and SIGCONT: a server that stops answering without closing a
    // connection, as one frozen by its disk or behind a dead network link.
    void PSuspende();
    void PRetoma();

    QString FLocal(const QString& pArquivo) const;
    const QString& Usuario() const { return vUsuario; }
    const QString& Senha() const { return vSenha; }

private:
    bool FPreparaRaiz();

    QTemporaryDir vRaiz;
    QProcess vProcesso;
    int vPorta = 0;
    QString vUsuario = QStringLiteral("SYSDBA");
    QString vSenha;
    QString vImpedimento;
};

// Another program of the station holding a row lock: isql runs the
// statement, keeps its transaction open for a while, then ends it (pFim:
// COMMIT or ROLLBACK).
class TTravaIsql {
public:
    TTravaIsql(const TServidorFirebird& pServidor, const QString& pBanco, const QString& pSql, int pSegundos,
               const char* pFim = "COMMIT");
    ~TTravaIsql();
    // True once the lock is held.
    bool FTravado();
    bool FTerminou();
    const QByteArray& Saida() const { return vSaida; }

private:
    QProcess vProcesso;
    QByteArray vSaida;
};

// The test station on pServidor, which must outlive it: sequence 7, tank
// 01-02, the nozzles 010203 (05-02) and 010201 (05-01).
std::unique_ptr<TPostoTeste> FPostoNoServidor(const TServidorFirebird& pServidor);
