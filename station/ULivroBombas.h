#pragma once

#include "UAuditoriaEncerrantes.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>
#include <vector>

class TConexaoFirebird;

// Why a record of the book opens or closes where it does.
enum class TCorte {
    Dia,         // the day's first or last reading
    Intervencao, // the totaliser went back: set anew at the pump or a meter replaced
    Virada,      // the counter passed its largest value and went on from zero
};

// One line of the book, and of register 1320: a stretch of one nozzle's day
// over which its totaliser only went forward.
struct TRegistroLivro {
    TMilesimos vAbertura = 0;
    TMilesimos vFechamento = 0;
    TMilesimos vLitrosAbastecidos = 0; // the stored fuelings' litres within the stretch
    TCorte vAbre = TCorte::Dia;
    TCorte vFecha = TCorte::Dia;
    QTime vHoraAbertura; // the fueling that showed the cut, when vAbre is not Dia

    TMilesimos FLitrosMedidor() const { return vFechamento - vAbertura; }
    // What the meter counted and no stored fueling holds.
    TMilesimos FDiferenca() const { return FLitrosMedidor() - vLitrosAbastecidos; }
};

// One unit price a nozzle charged in the day.
struct TPrecoCobrado {
    TMilesimos vPreco = 0; // reais, three decimals as precounit
    TMilesimos vLitros = 0;
    qint64 vCentavos = 0;
    QTime vDesde; // the first fueling at this price
    bool vForaDoCadastro = false;
};

// A nozzle as the registry has it; one that sold without being in it keeps
// only its code.
struct TBicoCadastrado {
    QString vCodBico;
    QString vCodProd;
    QString vCodTanque;
    QString vDescricao;
    std::optional<TMilesimos> vPrecoVenda;
    bool vCadastrado = true;
};

// One nozzle's day in the book.
struct TBicoDia {
    QDate vDia;
    TBicoCadastrado vBico;
    // The end of the nozzle's last fueling before the day, if it ever sold.
    std::optional<TMilesimos> vFechamentoAnterior;
    int vAbastecimentos = 0;
    // Empty only for a nozzle that never sold up to the end of the day: its
    // totaliser is in no stored row, and a zero would be a false reading.
    std::vector<TRegistroLivro> vRegistros;
    std::vector<TPrecoCobrado> vPrecos;
    // The last decimal place of the nozzle's totaliser, in thousandths: a
    // fueling's start, its end less its litres, is a reading of that unit.
    TMilesimos vUnidade = 1;
    // How far two of the nozzle's readings may lie apart by rounding alone.
    TMilesimos FTolerancia() const { return TAuditoriaEncerrantes::FTolerancia(vUnidade); }

    bool FSemLeitura() const { return vRegistros.empty(); }
    // The day opened elsewhere than where the day before closed.
    bool FQuebra() const;
    bool FTemCorte(TCorte pCorte) const;
    bool FPrecoForaDoCadastro() const;
    TMilesimos FLitrosMedidor() const;
    TMilesimos FLitrosAbastecidos() const;
    TMilesimos FDiferenca() const { return FLitrosMedidor() - FLitrosAbastecidos(); }
};

// A fueling as the book reads it from mvabast.
struct TAbastecimentoLivro {
    QDate vDia;
    QTime vHora;
    TMilesimos vLitros = 0;
    TMilesimos vFim = 0;
    TMilesimos vPreco = 0;
    qint64 vCentavos = 0;
};

// The day's pump book: per nozzle and day, the totaliser at opening and
// closing, the litres the meter counted and those in stored fuelings, and
// the prices charged; a new record at each intervention or rollover.
class TLivroBombas {
public:
    static constexpr TMilesimos cTolerancia = TAuditoriaEncerrantes::cTolerancia;

    // Every nozzle of the registry, and any other that sold in the period,
    // for each day of pDe to pAte: by day, then nozzle code.
    static std::vector<TBicoDia> FLe(TConexaoFirebird& pConexao, const QDate& pDe, const QDate& pAte);

    // One nozzle's day from its fuelings in order and where it closed before.
    static TBicoDia FMontaDia(const TBicoCadastrado& pBico, const QDate& pDia,
                              std::optional<TMilesimos> pFechamentoAnterior,
                              const std::vector<TAbastecimentoLivro>& pAbastecimentos);

    // The largest value a counter past pLeitura can hold: the smallest
    // power of ten of litres, 1 000 000 L or more, above it.
    static TMilesimos FMaximo(TMilesimos pLeitura);
    // A backward step from pDe to pAte is the counter going round its
    // maximum, not a reading set anew.
    static bool FVirouEntre(TMilesimos pDe, TMilesimos pAte);
};
