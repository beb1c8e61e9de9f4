#pragma once

#include "UEncerrantes.h"
#include "UFirebird.h"
#include "UStatusGuardados.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBancoDados;
class TCapturaAbastecimento;
class TConferenciaPrecos;

// The database work of what the concentrators report, on a thread and an
// attachment of its own, in the order the events came: the nozzles' status
// letters and the capture of the fuelings the journal holds. The main
// thread only hands the work over, so a database that hangs, is shut down
// or has a row locked by another program stops no pump and freezes no
// window; what could not be done is done again until it lands.
//
// It attaches on its own: at start-up, and again every few seconds for as
// long as the database does not answer, reading ZelvioECF.ini afresh each
// time. Until then the letters and fuelings wait (in memory and in the
// journal); nothing of the forecourt waits for it.
class TExecutorBanco {
public:
    // What the window hears of the attach, on the main thread.
    struct TAvisos {
        // The first attach failed: the program runs without the database.
        std::function<void(const QString& pMotivo)> vSemBanco;
        // Attached (at start-up or after it failed), with what it took.
        std::function<void(const TDadosConexao& pDados)> vConectado;
    };

    // pEncerrantes, when given: brought up to date from the stored fuelings
    // before the first capture, and written to its file now and then.
    // pArquivoStatus: where the letters still waiting at the end are kept,
    // to be written after the next start; none when empty.
    TExecutorBanco(TCapturaAbastecimento& pCaptura, TEncerrantes* pEncerrantes = nullptr, TAvisos pAvisos = {},
                   const QString& pArquivoStatus = QString());
    // Keeps the letters still waiting on disk, lets what was handed over run
    // for a moment, then abandons the statement under way; what is left
    // stays in the journal and in the letters' file.
    ~TExecutorBanco();
    TExecutorBanco(const TExecutorBanco&) = delete;
    TExecutorBanco& operator=(const TExecutorBanco&) = delete;

    // The door the capture uses, on the executor's thread only.
    TBancoDados& Banco() const { return *vBanco; }

    // Main thread, before PInicia: the registered prices the captures check
    // the pumps against, read at the attach and every few minutes after.
    void PDefinePrecos(TConferenciaPrecos* pPrecos) { vPrecos = pPrecos; }
    // Main thread, once at start-up: attaches, then captures what earlier
    // runs left in the journal and writes the letters they kept.
    void PInicia();
    // Main thread. Captures what the journal holds (journaled just now).
    void PCapturaPendentes();
    // The newest letter of a nozzle, or of a whole pump (pBomba), waits to
    // be written; an older one still waiting for the same rows gives way.
    void PGravaStatus(bool pBomba, const QString& pLetra, int pTanque, int pNumBomba, int pBico);
    // Runs pAcao on the executor's thread, behind what is queued, and waits
    // for it; what it raises is raised here. False, pAcao never run, when
    // its turn has not come within pEsperaMs or the database is known not to
    // be there: the caller does without.
    bool FExecutaAguardando(const std::function<void()>& pAcao, int pEsperaMs = cEsperaVezMs);

    // A nozzle's totaliser read at the pump, or set there (pDefinido): its
    // new base, taken behind the captures already handed over, so that a
    // fueling that ended before it is checked against the base before it.
    void PNovoEncerrante(const QString& pCodigo, const TEncerrantes::TValor& pValor, bool pDefinido);

    // Letters still waiting to land (for the tests and the log).
    size_t FStatusPendentes() const;
    // Attached once since start-up.
    bool FConectado() const { return vConectado; }

    // How soon a capture or a letter that failed is tried again.
    static constexpr int cNovaTentativaMs = 1000;
    // How soon an attach that failed is tried again.
    static constexpr int cNovaConexaoMs = 3000;
    // How long FExecutaAguardando waits for its turn.
    static constexpr int cEsperaVezMs = 1500;
    // The letters' file in the program's directory.
    static QString FNomeArquivoStatus() { return QStringLiteral("ConcentradorTarnex.sts"); }
    // How long the totalisers' file waits after a change, so that a run of
    // fuelings costs it one write.
    static constexpr int cEsperaEncerrantesMs = 1000;
    // How often the registered prices are read again: they change when the
    // station's owner sets new ones, a few times a month.
    static constexpr int cReleituraPrecosMs = 5 * 60 * 1000;

private:
    struct TStatus : TStatusGuardados::TLetra {
        bool vTentado = false; // its first attempt failed (logged)
        bool vRetido = false; // it, or a letter it replaced, could not be written
        bool vGuardado = false; // kept at the end of an earlier run
        bool FCobre(const TStatus& pOutro) const;
    };

    void PNaLinha(std::function<void()> pAcao);
    void PConecta();
    void PRegistraSemBanco(const QString& pMotivo);
    void PRegistraConexao();
    void PCarregaStatusGuardados();
    void PGuardaStatusPendentes();
    void PEsvaziaStatusGuardados();
    void PMostraNaJanela(const std::exception_ptr& pErro);
    void PTrataCaptura(bool pRepeticao);
    void PTrataStatus();
    bool FGravaUmStatus(TStatus& pStatus, bool& pParar);
    void PRegistraGravados();
    void PAtualizaEncerrantes();
    void PGravaEncerrantes();
    void PLePrecos();

    TCapturaAbastecimento& vCaptura;
    std::unique_ptr<TBancoDados> vBanco;
    const TAvisos vAvisos;
    const QString vArquivoStatus;
    // The letters' file holds letters not yet written (touched under vTravaFila).
    bool vArquivoStatusCheio = false;
    // From the end's first save on, the file holds this run's letters: a
    // turn still queued must not empty it.
    std::atomic<bool> vGuardandoFim{false};
    QTimer* vReconecta = nullptr;
    std::atomic<bool> vConectado{false};
    // On vLinha: since when the database has not answered (a monotonic
    // clock: the database is most often away at power-on, while the wall
    // clock may still be set), and the reasons already logged, each once.
    QElapsedTimer vSemBancoDesde;
    int vTentativasSemBanco = 0;
    QSet<QString> vMotivosRegistrados;
    QThread vLinha;
    // Lives on vLinha: the calls queued to it run there, in order.
    std::unique_ptr<QObject> vNaLinha;
    // Lives on the main thread: what is shown to the operator.
    std::unique_ptr<QObject> vNaJanela;
    QTimer* vRepeteCaptura = nullptr;
    QTimer* vRepeteStatus = nullptr;
    TEncerrantes* vEncerrantes = nullptr;
    QTimer* vGravaEncerrantes = nullptr;
    bool vEncerrantesAtualizados = false; // on vLinha
    TConferenciaPrecos* vPrecos = nullptr;
    QTimer* vLePrecos = nullptr;

    // Set when the executor's end can wait no longer: what is still queued
    // is left (in the journal) rather than tried against a database that
    // does not answer.
    std::atomic<bool> vEncerrando{false};
    std::mutex vTravaBanco; // vBanco's end against the main thread's abandon
    mutable std::mutex vTravaFila;
    std::vector<TStatus> vFila;
    bool vStatusAgendado = false;
    // The letters held back by a failure that have landed since, for the
    // one log entry that says so.
    QStringList vGravadosAposFalha;
};
