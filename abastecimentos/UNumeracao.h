#pragma once

#include "UAbastecimento.h"
#include "UDiarioAbastecimentos.h"

#include <QPair>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TBancoDados;
class TGravacaoPreparada;

// The pair (sequence, Id) each stored fueling carries, by which the point
// of sale bills it. Every rule of it is here; the database's operations
// (FRetornaSequencia, FAlteraSequencia, PGravaId, the insert) only carry
// them out.
//
// Invariant: a pair FProximo gives is held by no row of mvabast, and
// once a run has given its first pair, the Id the settings file holds (or,
// while it cannot be written, the one kept in memory and in the journal) is
// past every row of the current sequence.
//
// - The Id, 1 to 9999, is the next one to give: ABASTECIMENTO/ID of
//   ConcentradorTarnex.ini. The sequence is paraposto's, read afresh for
//   each capture or group (another program may raise it).
// - Before a run's first pair the file is compared with mvabast: rows at or
//   past its Id in the current sequence (a run whose file could not be
//   written, a file restored from an old copy) move it past them, with one
//   log entry. Their fuelings are remembered by nozzle, final totaliser and
//   volume: one the component delivers again is known by its row.
//   A file that still holds an Id of the sequence before a wrap of ours,
//   with nothing stored in the new one, gives way to Id 1.
// - An Id the file holds but cannot give (not a whole number, unreadable) is
//   taken from mvabast the same way, logged once and written back. Only a
//   missing file or key is a first start, with Id 1.
// - A pair is used up by a row stored, or refused for good, under it: the
//   Id moves on. After 9999 the sequence rises first (once: only from the
//   sequence the 9999 was stored in), and no pair is given until it has.
// - An Id the file cannot take is given from memory, and kept in the
//   journal, until the file has it.
// - An insert whose answer was lost holds every pair until the attachment
//   it was sent on has left the server and its row has been looked for.
//   A row found so, of a fueling the journal could not take and the
//   component was told to deliver again, holds the file's Id at its pair
//   (the next Id stays in memory) until it comes again: were the program to
//   die first, the next start finds the row past the file and knows the
//   fueling by it.
// - The file going back behind a pair this run used up (a hand, a restore)
//   is not followed.
// - Forecasts: the pair the next fuelings will most likely take, journaled
//   with them so that their inserts cost the journal no other trip to the
//   disk. A forecast is never given: FProximo decides.
class TNumeracao {
public:
    using TPar = QPair<int, int>; // (Id, sequence), as the journal writes attempts

    explicit TNumeracao(TDiarioAbastecimentos& pDiario) : vDiario(pDiario) {}

    // --- on the database's thread

    // The pair the next insert takes. Raises EErro while it cannot be
    // known: the database does not answer, a lost insert is not settled,
    // the sequence has not risen after 9999.
    TPar FProximo(TBancoDados& pBanco);
    // At start-up, once the database answers: the comparison with mvabast
    // now rather than at the first pair. A database that fails leaves it for
    // the first pair.
    void PConfereNaPartida(TBancoDados& pBanco);
    // The sequence is read again at the next pair.
    void PEsqueceSequencia() { vSequencia.reset(); }
    // A row was stored, or refused for good, under pPar: the numbering moves
    // past it, unless it has already. Raises nothing for what could not be
    // written (logged and kept, see above); after 9999, PSobeSequencia is
    // still to come. Before a run's first pair it reads the database, and
    // raises when that fails.
    void PUsado(TBancoDados& pBanco, TPar pPar, std::unique_ptr<TGravacaoPreparada> pPreparada = nullptr);
    // After 9999 has been used up: the sequence rises, once, and the Id
    // starts again at 1. Raises EErro, logged once however often it is
    // tried, while the rise fails; the next pair waits for it.
    void PSobeSequencia(TBancoDados& pBanco);
    // The settings file as PUsado(pPar) will write it, on disk beside it, so
    // that the insert and that write overlap; nothing at the wrap. Any thread.
    static std::unique_ptr<TGravacaoPreparada> FPrepara(TPar pPar);
    // The insert of pAbastecimento lost its answer with attachment pAnexo:
    // no pair is given until it is settled. pSemDiario: the journal does not
    // hold the fueling; its row, if found, names it when it comes again
    // (by pEntrega, the delivery it came with, or by the row itself).
    void PIncerto(const TAbastecimento& pAbastecimento, qint64 pAnexo, bool pSemDiario,
                  const std::optional<TDiarioAbastecimentos::TEntrega>& pEntrega);
    // A row an attempt may have left under pPar, for a fueling whose nozzle
    // the registry no longer knows: the numbering moves past it if it is
    // there.
    void PPassaSeGravado(TBancoDados& pBanco, TPar pPar);
    // Settles a lost insert: raises EErro while its attachment is still on
    // the server; then, its row found, its pair is used up. Before any row is
    // looked for: a look made earlier could miss a commit still to land.
    void PResolveIncerto(TBancoDados& pBanco);
    // The row of a fueling the journal does not hold, stored by this run or
    // found at its start: by its delivery, or by nozzle, final totaliser and
    // volume. Kept until the component has forgotten the delivery: a
    // fueling may come more than once.
    std::optional<TAbastecimento> FGravadoSemDiario(const std::optional<TDiarioAbastecimentos::TEntrega>& pEntrega,
                                                    const TAbastecimento& pAbastecimento);
    // Every delivery of pInstancia below pBase is forgotten by the
    // component, and so are the deliveries of other numberings.
    void PEsqueceEntregas(const QString& pInstancia, qint64 pBase);
    // A stored fueling whose delivery the journal could not take: known
    // when the component delivers it again.
    void PGravadoSemDiario(const TDiarioAbastecimentos::TEntrega& pEntrega, const TAbastecimento& pAbastecimento);

    // --- forecasts

    // Forecasts are read and moved on under this lock, together with the
    // journal write that carries them (the main thread journals while the
    // database's thread captures).
    std::unique_lock<std::mutex> FTravaPrevisao() { return std::unique_lock(vTravaPrevisao); }
    // With the lock held: the pair the next fueling journaled will most
    // likely take; nothing while it is not known.
    const std::optional<TPar>& Previsao() const { return vPrevisao; }
    void PDefinePrevisao(const std::optional<TPar>& pPrevisao) { vPrevisao = pPrevisao; }
    // On the database's thread: the forecast from the numbering as it
    // stands; nothing while a lost insert or the rise holds it, or the
    // database does not answer.
    std::optional<TPar> FPrevisaoAtual(TBancoDados& pBanco);
    // The pair after pPar: past 9999, the next sequence.
    static TPar FSeguinte(TPar pPar);

private:
    struct TIncerto {
        TAbastecimento vAbastecimento;
        qint64 vAnexo = 0;
        bool vSemDiario = false;
        std::optional<TDiarioAbastecimentos::TEntrega> vEntrega;
    };
    struct TSemDiario {
        std::optional<TDiarioAbastecimentos::TEntrega> vEntrega;
        TAbastecimento vAbastecimento;
        // Its row was found after the fueling had been given back: the
        // component still keeps it, and nothing on disk says it is stored.
        bool vDevolvido = false;
    };

    void PConfere(TBancoDados& pBanco);
    void PConfereSeNecessario(TBancoDados& pBanco);
    bool FDaSequenciaAnterior(TBancoDados& pBanco);
    bool FJaPassou(TBancoDados& pBanco, TPar pPar) const;
    int FId(TBancoDados& pBanco);
    std::optional<int> FIdDoArquivo(QString& pMotivo) const;
    int FIdDoBanco(TBancoDados& pBanco, const QString& pMotivo);
    void PLembraLinhasDesde(TBancoDados& pBanco, int pSequencia, int pId);
    void PGravaId(int pId, int pSequencia, std::unique_ptr<TGravacaoPreparada> pPreparada = nullptr);
    std::optional<TPar> FMarcaDevolvidos() const;
    static bool FAntes(TPar pA, TPar pB);

    TDiarioAbastecimentos& vDiario;
    bool vConferida = false;
    std::optional<int> vSequencia;
    // The last pair this run used up.
    std::optional<TPar> vUltimo;
    // The lowest pair the numbering may give from now on: past every row
    // the start found and every pair this run used up. A file that goes
    // back below it (removed, restored, edited) is not followed.
    std::optional<TPar> vPiso;
    // The sequence a 9999 was stored in, until it has risen.
    std::optional<int> vViradaDe;
    // An Id the file could not take, given from here until it can.
    std::optional<TPar> vIdNaoGravado;
    std::optional<TIncerto> vIncerto;
    // The main thread forgets deliveries while the database's thread looks.
    mutable std::mutex vTravaSemDiario;
    std::vector<TSemDiario> vSemDiario;

    std::mutex vTravaPrevisao;
    std::optional<TPar> vPrevisao;
};
