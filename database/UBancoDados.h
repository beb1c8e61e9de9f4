#pragma once

#include "UFirebird.h"
#include "UGravacaoAtomica.h"

#include <QDate>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTableView;
class TAbastecimento;
class TBico;
class TListaBicos;

// The fueling's row is stored, but the numbering could not move past it
// (the sequence could not be raised, or the settings file not written).
class ENumeracaoPendente : public EErro {
public:
    using EErro::EErro;
};

// An insert whose answer was lost with its connection: its commit may have
// reached the server, and may still land while the server holds the
// attachment it was sent on (Anexo, the server's number of it).
class EGravacaoIncerta : public EErroBanco {
public:
    EGravacaoIncerta(const EErroBanco& pErro, qint64 pAnexo) : EErroBanco(pErro), vAnexo(pAnexo) {}
    qint64 Anexo() const { return vAnexo; }

private:
    qint64 vAnexo;
};

// The program's only door to the station database: one connection, on
// which every statement runs in a transaction of its own.
class TBancoDados {
public:
    // Reads ZelvioECF.ini; the first statement attaches. The station's
    // connector attaches first on the thread that stores what the pumps
    // report (PConectaBanco), so that a database that is not there holds
    // back neither the start-up nor the pumps.
    TBancoDados();
    // A second door to the same database, for the thread that stores what
    // the concentrators report: it attaches at its first statement, and its
    // writes wait only a little on another program's lock.
    explicit TBancoDados(const TDadosConexao& pDados);

    // Fueling store. The capture numbers its fuelings through TNumeracao,
    // which holds every rule of the numbering; these carry them out.
    int FRetornaSequencia();
    // The insert and the numbering after it, as the station's programs have
    // always done it: the next Id, or the sequence raised and Id 1 after
    // 9999. False when the database refused the insert for good (logged;
    // the Id is used up). Raises what FInsereAbastecimento raises, and
    // ENumeracaoPendente when the sequence could not rise.
    bool FGravaAbastecimento(const TAbastecimento& pAbastecimento);
    // The insert alone. False when the database refused it for good
    // (logged). A lost connection raises EGravacaoIncerta, other failures
    // that may pass (a lock conflict, a full disk on the server) EErroBanco:
    // no row then. A failure that repeats is logged when it begins and once
    // when it ends.
    bool FInsereAbastecimento(const TAbastecimento& pAbastecimento);
    // Raises the sequence by one on every row of paraposto; false, logged,
    // when the update fails (a failure that repeats, once).
    bool FAlteraSequencia();
    // Writes pId as the next fueling Id in the settings file, or concludes
    // the write prepared ahead. Raises EErro when it cannot.
    static void PGravaId(int pId, std::unique_ptr<TGravacaoPreparada> pPreparada = nullptr);
    // The highest Id stored in pSequencia; nothing when it has no row.
    std::optional<int> FMaiorId(int pSequencia);
    // The rows of pSequencia from pId on: nozzle code, final totaliser,
    // volume, numbering, date and time.
    std::vector<TAbastecimento> FAbastecimentosDesde(int pSequencia, int pId);
    // Whether the row of this fueling is in mvabast: its numbering, and what
    // tells it from any other fueling (nozzle, date and time, volume, final
    // totaliser). Two fuelings of one nozzle in the same second are told
    // apart: a forecast read back as an attempt may hold the pair the other
    // took.
    bool FExisteAbastecimento(const TAbastecimento& pAbastecimento);
    // Whether any row holds this numbering.
    bool FExistePar(int pId, int pSequencia);
    // Raises EErro while the server still holds attachment pAnexo (ending it
    // where it can): an insert lost with it may still commit.
    void PAguardaFimDoAnexo(qint64 pAnexo);

    // Nozzle registry.
    bool FExisteBicoCadastrado(int pTanque, int pBomba, int pBico);
    std::unique_ptr<TAbastecimento> FRetornaDadosProduto(int pTanque, int pBomba, int pBico);
    // Both look-ups at once: the product data, or nothing when the nozzle is
    // not registered. The sequence is left to the capture's numbering.
    std::unique_ptr<TAbastecimento> FRetornaDadosBicoCadastrado(int pTanque, int pBomba, int pBico);
    bool FGravaStatusBico(bool pBloq, const QString& pStatus, int pTanque, int pBomba, int pBico);
    // The same update without waiting on another program's lock; raises
    // EErroBanco when it does not go in, and logs nothing.
    void PAlteraStatusBico(bool pBloq, const QString& pStatus, int pTanque, int pBomba, int pBico);
    static QString FTextoFalhaStatus() { return QStringLiteral("Ocorreu um erro ao tentar alterar o status do bico."); }
    std::unique_ptr<TListaBicos> FRetornaDadosBico();
    // Every registered nozzle's price, by concentrator code, on the calling
    // thread (the database's own thread reads it between captures).
    std::map<QString, double> FPrecosCadastrados();
    // One row of the nozzle list query as a nozzle record, status left empty;
    // raises EErro when the slave, pump or nozzle part is not a number (a
    // null code included).
    static std::unique_ptr<TBico> FBicoDaLinha(const TResultadoSql& pDados, int pLinha);

    // Station views: the grid gets a view of its own and releases the one it had.
    void PDadosGridAbastecimento(QTableView* pGrid);
    void PDadosGridPrecoAbast(QTableView* pGrid);
    // Unbinds a grid and releases its view.
    static void PDesligaGrade(QTableView* pGrid);
    // Binds a grid to a new view of these rows and releases the one it had.
    static void PLigaGrade(QTableView* pGrid, TResultadoSql pResultado);
    // Asks for the fuelings grid to be refreshed and returns at once: the
    // query runs on a thread and an attachment of its own, and the grid
    // takes the rows on the main thread. Requests made while a refresh runs
    // share one more refresh after it.
    void PSolicitaAtualizacaoGrid(QTableView* pGrid);
    // The fuelings grid's columns without a row: what the grid shows until
    // the database first answers.
    static TResultadoSql FAbastecimentosVazio();
    // The day's fuelings, as the fuelings grid shows them.
    static TResultadoSql FAbastecimentosDoDia(TConexaoFirebird& pConexao);

    // Reads ZelvioECF.ini afresh (an installer may have mended it) and
    // attaches, within the connection's bound. Raises EErro with the reason
    // when it cannot; the settings read stay for the next statement.
    void PConectaBanco();
    // What ZelvioECF.ini says now; raises EErro when its password cannot be
    // decoded.
    static TDadosConexao FLeDadosConexao();
    // Another attach's settings for this door and the grid's, from now on.
    void PDefineDadosConexao(const TDadosConexao& pDados, QTableView* pGrid = nullptr);
    // The log entry of a failed attach, "Motivo" and all. When the log
    // cannot take it, it goes to the error output with the log's failure,
    // where whoever started the program from a terminal reads it; false then.
    static bool FRegistraFalhaConexao(const QString& pMotivo);

    // True once the program was asked to end because it cannot keep a
    // fueling (no database and a program directory it cannot write).
    bool FimSolicitado() const { return vFimSolicitado; }
    void PSolicitaFim() { vFimSolicitado = true; }
    // What attaching took, to open another door alike.
    // How long the second door's writes wait on a lock.
    static constexpr int cEsperaTravaSegundos = 3;
    TDadosConexao FDadosConexao() const { return vConexao.FDados(); }
    // Stored fuelings with their nozzle's concentrator code:
    // CODCONCENTRADOR, ENCERRANTEFINAL, LITRAGEM, SEQUENCIA, ID, oldest
    // first. Those from pData on numbered after (pSequencia, pId); the day's
    // index keeps the look small, and so few come back.
    TResultadoSql FEncerrantesDepois(const QDate& pData, int pSequencia, int pId);
    // From any thread: the statement under way fails as a lost connection.
    void PAbandona() { vConexao.PAbandona(); }

    // The concentrator code of an address: "010203" for slave 1, pump 2, nozzle 3.
    static QString FCodigoConcentrador(int pTanque, int pBomba, int pBico);

private:
    // On the main thread, the query runs on a thread of its own while the
    // events go on being handled (the operator's input waits), as they do
    // while a modal window is open: a slow server stops no pump.
    TResultadoSql FConsultaAguardando(const QString& pSql);
    std::unique_ptr<TAbastecimento> FDadosProduto(const TResultadoSql& pDados, bool pComSequencia = true);
    bool FAnexoNoServidor(qint64 pAnexo);

    TConexaoFirebird vConexao;
    bool vFimSolicitado = false;
};

// The one database object, made by the main window at start-up.
inline TBancoDados* BancoDados = nullptr;
