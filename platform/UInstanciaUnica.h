#pragma once

#include "UDescritorArquivo.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QThread;

// One connector per program directory. Two connectors on one directory
// share its settings file and journal and would store every fueling twice,
// so a second start only brings the running window to the front.
//
// Who runs the directory is decided by flock() on ConcentradorTarnex.trava
// in it, which only the station's accounts can open, and on the directory
// itself, which also works where the lock file cannot be made (a read-only
// directory). The system frees both when the process dies, however it dies.
// A lock held by an account that may not write the directory is nobody's
// connector and is passed over.
//
// The running connector listens on a name in the abstract socket namespace
// derived from the directory, on a thread of its own, so it answers however
// busy its window is. Any account can compute that name and listen on it
// first, so a start talks only to the listener the kernel names as the
// process holding the lock (SO_PEERCRED), and the connector answers only
// the station's accounts.
class TInstanciaUnica : public QObject {
    Q_OBJECT
public:
    enum class TResultado {
        Primeira, // this process holds the directory: start-up goes on
        Avisada, // the running connector was told to show its window
        SemResposta, // this account's connector holds it and did not answer
        OutroUsuario, // another account of the station runs the connector here
    };

    explicit TInstanciaUnica(const QString& pDiretorio, QObject* pPai = nullptr);
    ~TInstanciaUnica() override;

    // What a request for the state is answered with: called on the channel's
    // thread, so it must be safe there. Set before FReserva.
    void PDefineEstado(std::function<QByteArray()> pEstado) { vEstado = std::move(pEstado); }

    // Takes the directory, or tells the connector that holds it to show its
    // window. Waits at most pEsperaMs for that connector to answer; one
    // still starting listens within moments of taking the directory.
    TResultado FReserva(int pEsperaMs = cEsperaRespostaMs);
    // The account that runs the connector, once FReserva answered OutroUsuario.
    const QString& UsuarioDono() const { return vUsuarioDono; }

    // What a later start asks of this connector; a request that came before
    // this is set is answered now.
    void PAoPedirJanela(std::function<void()> pMostraJanela);

    // The running connector's answer to a request for its state, asked
    // without taking or touching anything of the directory.
    struct TConsulta {
        enum class TSituacao { SemConector, SemResposta, Respondeu } vSituacao = TSituacao::SemConector;
        qint64 vPid = 0; // the connector, when one runs
        QByteArray vEstado;
    };
    static TConsulta FConsultaEstado(const QString& pDiretorio, int pEsperaMs);

    // The channel's name for a directory, and the lock file's name.
    static QString FNome(const QString& pDiretorio);
    static QString FArquivoTrava() { return QStringLiteral("ConcentradorTarnex.trava"); }

    // A start-up with the database attach's bound and the journal's
    // reprocessing ahead of it still answers within this.
    static constexpr int cEsperaRespostaMs = 15000;

    // The texts of the requests a start sends.
    static const QByteArray cPedidoJanela;
    static const QByteArray cPedidoEstado;

private:
    void PEscuta();
    void PAtende(QLocalServer* pServidor);
    QByteArray FEstado() const;
    void PMostraJanela();

    const QString vDiretorio;
    const QString vNome;
    std::vector<TDescritorArquivo> vTravas;
    std::function<QByteArray()> vEstado;
    QString vUsuarioDono;
    std::unique_ptr<QThread> vLinha;
    // Lives on vLinha with the listener.
    QObject* vCanal = nullptr;
    std::function<void()> vMostraJanela;
    bool vPedidoPendente = false;
};
