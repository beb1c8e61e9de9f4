#pragma once

#include "UAbastecimento.h"
#include "UDiarioAbastecimentos.h"
#include "UFaseAbastecimento.h"
#include "UNumeracao.h"

#include <QDateTime>
#include <QList>

#include <map>
#include <memory>
#include <optional>

class QTableView;
class EErro;
class TBancoDados;
class TConferenciaPrecos;
class TEncerrantes;

// The capture of one fueling: registry look-up, decimal scaling, value,
// stamp, numbering, store, grid reload, log entry. Every event goes through
// the journal first; one whose capture fails stays there and is captured
// again before the next event and at start-up, never stored twice. Each
// fueling's life is a phase (UFaseAbastecimento.h holds the table of its
// steps); the numbering is TNumeracao's.
class TCapturaAbastecimento {
public:
    // Event numbers of the three fueling events.
    static constexpr int cAbasteceu = 5;
    static constexpr int cAbasteceuOff = 8;
    static constexpr int cAbasteceu2 = 11;

    TCapturaAbastecimento(QTableView* pGrid, const QString& pDiario);

    // The door the captures go through; the program's one database object
    // until told otherwise.
    void PDefineBanco(TBancoDados* pBanco) { vBanco = pBanco; }
    // The nozzles' last totalisers, checked against every fueling; none
    // until told.
    void PDefineEncerrantes(TEncerrantes* pEncerrantes) { vEncerrantes = pEncerrantes; }
    // The registered prices, checked against every stored fueling; none
    // until told.
    void PDefinePrecos(TConferenciaPrecos* pPrecos) { vPrecos = pPrecos; }

    // A fueling event as it arrived, not yet captured.
    struct TNovo {
        int vEvento = 0;
        QList<qint64> vArgs;
        std::optional<TDiarioAbastecimentos::TEntrega> vEntrega;
        QDateTime vMomento = QDateTime::currentDateTime();
    };

    // A fueling event with its raw arguments, as the component delivered them,
    // with the component's numbering when it has one: a delivery taken
    // already is not captured again. pRecebido ends false when the fueling
    // is neither in the journal nor stored: the component must deliver it
    // again. Raises the first failure of a run of failures; later ones, until
    // a capture succeeds again, are only logged.
    void PRecebe(int pEvento, const QList<qint64>& pArgs,
                 const std::optional<TDiarioAbastecimentos::TEntrega>& pEntrega, bool& pRecebido);
    // Fuelings the component delivered together, captured in their order
    // as PRecebe would capture them one after the other, but with the disk
    // writes of the group gathered: the journal takes them all in one write
    // before the first insert, and the log entries, the Ids' file and the
    // ends of the captures reach the disk together after the last. Where
    // that cannot be (a capture already pending, the journal failing) they
    // go one at a time. pRecebidos[i] ends as PRecebe's pRecebido.
    void PRecebeLote(const std::vector<TNovo>& pNovos, std::vector<bool>& pRecebidos);

    // The two halves of PRecebeLote, for two threads. The first touches
    // only the journal and never the database: the fuelings go there, each
    // with the attempt it will most likely make, in one synced write, and
    // pRecebidos[i] says which are held (journaled now or before). Raises
    // EErro, holding none, when the journal cannot take them.
    void PRegistraRecebidos(const std::vector<TNovo>& pNovos, std::vector<bool>& pRecebidos);
    // The second captures every fueling the journal holds, in order, in
    // groups where it can, as PRecebeLote would. Raises the first failure
    // of a run of failures. pRepeticao: a new attempt at what failed, with
    // no new event: failures already told are not told again.
    void PCapturaPendentes(bool pRepeticao);
    bool FTemPendentes() const { return vDiario.FTemPendentes(); }
    // Every delivery of pInstancia below pBase is forgotten by the component.
    void PInformaBase(const QString& pInstancia, qint64 pBase)
    {
        vDiario.PAtualizaBase(pInstancia, pBase);
        vNumeracao.PEsqueceEntregas(pInstancia, pBase);
    }
    // Captures what earlier runs left in the journal.
    void PReprocessaPendentes();

    // DDMMYY and HHMMSS as the concentrator sends them; nothing when they do
    // not form a valid date-time. Two-digit years fall in the hundred years
    // that begin 50 years before pHoje's year.
    static std::optional<QDateTime> FDecodificaDataHora(int pDiaMesAno, int pHoraMinSeg, const QDate& pHoje);
    static QString FTextoData(int pDiaMesAno);
    static QString FTextoHora(int pHoraMinSeg);

    // The numbering, for whoever needs to see it (the tests).
    TNumeracao& Numeracao() { return vNumeracao; }

private:
    using TEntrada = TDiarioAbastecimentos::TEntrada;
    // How one capture ended: its fueling closed, still open (in the journal,
    // or with the component), or left for the next group (the numbering
    // its forecast counted on no longer holds).
    enum class TFim { Encerrada, Aberta, Adiada };
    struct TLeitura;
    // While a group is captured: the nozzles looked up already (nothing:
    // not registered), and the ends that wait for the group's log entries.
    struct TGrupo {
        std::map<QString, std::optional<TAbastecimento>> vBicos;
        std::vector<qint64> vConclusoes;
    };

    // Journal numbers of an event not in the journal: not written yet (it
    // goes there with its insert attempt), or the journal could not take it.
    static constexpr qint64 cAdiada = 0;
    static constexpr qint64 cSemDiario = -1;

    // Moves a fueling's life on; a step the table does not have is a fault.
    static void PMuda(TEntrada& pEntrada, TFaseAbastecimento pFase);
    // Whether the component may be told the fueling is taken.
    static bool FRecebido(const TEntrada& pEntrada);

    void PRecebe(const TNovo& pNovo, bool& pRecebido);
    // False when a capture failed and left the ones behind it waiting.
    bool FProcessa(const std::vector<TEntrada>& pEntradas, std::exception_ptr pErroDiario, bool* pRecebido);
    void PRecebeUmAUm(const std::vector<TNovo>& pNovos, std::vector<bool>& pRecebidos);
    void PCapturaJornal();
    bool FProcessaGrupo(const std::vector<TEntrada>& pEntradas, std::exception_ptr& pErro);
    bool FCapturaGrupo(const std::vector<TEntrada>& pEntradas);
    bool FPreveGrupo(std::vector<TEntrada>& pEntradas);

    // The steps of one capture. pAdiavel: in a group, behind another
    // capture; an entry whose forecast no longer holds is then left for the
    // next group. pErroDiario: the journal could not take the attempt (the
    // fueling is stored all the same; the operator is told).
    TFim FCaptura(TEntrada& pEntrada, bool pAdiavel, std::exception_ptr& pErroDiario);
    std::optional<TAbastecimento> FMonta(TEntrada& pEntrada, const TLeitura& pLeitura);
    bool FRetomaTentativa(TEntrada& pEntrada, const TLeitura& pLeitura, TAbastecimento pAbastecimento);
    bool FRetomaSemDiario(TEntrada& pEntrada, const TLeitura& pLeitura, const TAbastecimento& pAbastecimento);
    void PNumera(TEntrada& pEntrada, TNumeracao::TPar pPar, std::exception_ptr& pErroDiario);
    TFim FInsere(TEntrada& pEntrada, const TLeitura& pLeitura, const TAbastecimento& pAbastecimento);
    void PDescarta(TEntrada& pEntrada, const TLeitura& pLeitura);
    void PGuarda(TEntrada& pEntrada);
    void PEncerra(TEntrada& pEntrada, bool pSincroniza = false);
    void PEncerraRetomada(TEntrada& pEntrada, const TLeitura& pLeitura, const TAbastecimento& pGravado);

    std::optional<TAbastecimento> FDadosBico(const TLeitura& pLeitura);
    void PRegistraFalha(const TEntrada& pEntrada, const EErro& pErro, std::exception_ptr& pErroMostrado) const;
    static bool FJaNoLog(const TEntrada& pEntrada, const QString& pTexto);
    void PRecarregaGrade();
    void PConfereEncerrante(const TLeitura& pLeitura, const std::optional<QPair<int, int>>& pNumeracao);
    void PConferePreco(const TLeitura& pLeitura, const TAbastecimento& pGravado);
    TBancoDados& FBanco() const;
    void PAtualizaPrevisao();
    void PRegistraDataInvalida(const TLeitura& pLeitura);
    static bool FSemDataValida(const TLeitura& pLeitura);
    static QString FTextoLog(const TLeitura& pLeitura, const TAbastecimento& pAbastecimento);

    QTableView* vGrid;
    TBancoDados* vBanco = nullptr;
    TEncerrantes* vEncerrantes = nullptr;
    TConferenciaPrecos* vPrecos = nullptr;
    TDiarioAbastecimentos vDiario;
    TNumeracao vNumeracao;
    // How failures are told: a retry does not tell again what the attempt
    // that failed first told; a run of failures shows the operator one.
    bool vRepeticao = false;
    bool vFalhaMostrada = false;
    std::optional<TGrupo> vGrupo;
};
