#pragma once

#include "UDescritorArquivo.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QLocalSocket;
class QThread;
class TCanalDiretorio;

// One connector per program directory. Two connectors on one directory
// share its settings file and journal and would store every fueling twice,
// so a second start only brings the running window to the front.
//
// Who runs the directory is decided by flock() on ConcentradorTarnex.trava
// in it. Its mode opens it to the station's accounts only (those that may
// write the directory), so whoever holds it is a station's process; the
// system frees it when that process dies, however it dies. Where the file
// cannot be made (a read-only directory) the lock on the directory itself
// decides, which any account that reads the directory can take.
//
// The running connector listens on ConcentradorTarnex.canal, a socket file
// in the directory, on a thread of its own, so it answers however busy its
// window is. Only the station's accounts can make a file there, and only
// they can connect to it: a start or --estado finds the connector there at
// once, whatever other accounts listen on or lock elsewhere, and the
// kernel's word on the other end (SO_PEERCRED) names its account. The
// connector answers only the station's accounts.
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
    // still starting listens within moments of taking the directory, and a
    // directory where no socket file can be made has no channel at all.
    TResultado FReserva(int pEsperaMs = cEsperaRespostaMs);
    // The account that runs the connector, once FReserva answered OutroUsuario.
    const QString& UsuarioDono() const { return vUsuarioDono; }

    // What a later start asks of this connector; a request that came before
    // this is set is answered now.
    void PAoPedirJanela(std::function<void()> pMostraJanela);

    // The running connector's answer to a request for its state, asked
    // without keeping anything of the directory: when nobody answers, a
    // shared lock taken and let go at once tells whether one holds it.
    struct TConsulta {
        enum class TSituacao { SemConector, SemResposta, Respondeu } vSituacao = TSituacao::SemConector;
        qint64 vPid = 0; // the connector, once it took the connection
        QByteArray vEstado;
    };
    static TConsulta FConsultaEstado(const QString& pDiretorio, int pEsperaMs);

    // The lock file's and the channel's names in the directory.
    static QString FArquivoTrava() { return QStringLiteral("ConcentradorTarnex.trava"); }
    static QString FArquivoCanal() { return QStringLiteral("ConcentradorTarnex.canal"); }

    // A start-up with the database attach's bound and the journal's
    // reprocessing ahead of it still answers within this.
    static constexpr int cEsperaRespostaMs = 15000;

    // The texts of the requests a start sends.
    static const QByteArray cPedidoJanela;
    static const QByteArray cPedidoEstado;

private:
    // The directory and its lock file, when that can be opened; both for
    // reading only: a file open for writing would keep the directory's file
    // system from being remounted read-only.
    struct TTravas {
        TDescritorArquivo vDiretorio;
        TDescritorArquivo vArquivo;
    };
    static TTravas FAbreTravas(const QString& pDiretorio, bool pCria);
    static bool FToma(const TTravas& pTravas);
    static bool FOcupadas(const TTravas& pTravas);
    std::optional<TResultado> FContata(int pDiretorio, const QDeadlineTimer& pPrazo);
    void PEscuta();
    void PAtende();
    void PResponde(QLocalSocket* pSocket);
    QByteArray FEstado() const;
    void PMostraJanela();

    const QString vDiretorio;
    TTravas vTravas;
    std::unique_ptr<TCanalDiretorio> vEscuta;
    std::function<QByteArray()> vEstado;
    QString vUsuarioDono;
    std::unique_ptr<QThread> vLinha;
    // Lives on vLinha with the listener's notifier.
    QObject* vCanal = nullptr;
    std::function<void()> vMostraJanela;
    bool vPedidoPendente = false;
};
