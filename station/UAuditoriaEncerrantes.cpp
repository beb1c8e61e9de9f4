/*
 * Reads the stored fuelings of a date range and checks, nozzle by nozzle, that each one starts
 * where the one before it ended. FAudita runs the query and holds one nozzle's rows in a buffer
 * until the nozzle code changes. It then infers that nozzle's totaliser unit from its readings,
 * scales the tolerance to it, and feeds every row to PAcrescenta. PAcrescenta sorts each jump into
 * a gap (forward beyond tolerance), a new base (backward beyond tolerance) or rounding noise.
 * FTabela and FCsv render the same TBicoAuditado list, one as a person's table and one as
 * semicolon CSV.
 */
#include "UAuditoriaEncerrantes.h"

#include "UConfiguracaoRegional.h"
#include "UFerramentaPosto.h"
#include "UFirebird.h"
#include "UGenerico.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

// Fuelings stored in the same second keep the order the connector gave
// them: sequencia, then id.
const QString cAbastecimentos = QStringLiteral(
    "select mvabast.codbico, mvabast.data, mvabast.hora, mvabast.litragem, mvabast.encerrantefinal from mvabast "
    "where mvabast.data between :PDe and :PAte "
    "order by mvabast.codbico, mvabast.data, mvabast.hora, mvabast.sequencia, mvabast.id");

// One fueling as the audit needs it: when it was stored, and the totaliser at its start and end in
// thousandths, with the start derived as the end less the litres.
struct TAbastecimentoLido {
    QDateTime vMomento;
    TMilesimos vInicio = 0;
    TMilesimos vFim = 0;
};

// llround rounds halves away from zero, so 12.3455 L becomes 12346 rather than drifting with
// truncation.
TMilesimos FMilesimos(double pLitros)
{
    return std::llround(pLitros * 1000.0);
}

// For example, encerrantefinal 1000.5 and litragem 20.25 give fim 1000500 and inicio 980250.
TAbastecimentoLido FLeAbastecimento(const TResultadoSql& pResultado, int pLinha)
{
    const TMilesimos fim = FMilesimos(pResultado.FDouble(pLinha, QStringLiteral("encerrantefinal")));
    return {QDateTime(pResultado.Valor(pLinha, QStringLiteral("data")).toDate(),
                      pResultado.Valor(pLinha, QStringLiteral("hora")).toTime()),
            fim - FMilesimos(pResultado.FDouble(pLinha, QStringLiteral("litragem"))), fim};
}

// The first fueling only records vPrimeiro. Each later one measures the jump from the previous end
// to its own start. With tolerance 200 and a previous end of 5000000, a start of 5000150 adds 150
// to vDiferenca unflagged, and 5000300 is flagged as a gap. A small backward jump within tolerance
// is also added, so vDiferenca can shrink by rounding.
void PAcrescenta(TBicoAuditado& pBico, const TAbastecimentoLido& pAbastecimento, TMilesimos pTolerancia)
{
    if (pBico.vAbastecimentos == 0) {
        pBico.vPrimeiro = pAbastecimento.vInicio;
    } else {
        const TSaltoEncerrante salto{pAbastecimento.vMomento, pBico.vUltimo, pAbastecimento.vInicio};
        // A totaliser behind the last reading was set at the pump, replaced,
        // or wrapped past its largest value: the count starts again there,
        // and no fuel left the pump by it.
        if (salto.FLitros() < -pTolerancia) {
            pBico.vNovasBases.push_back(salto);
        } else {
            pBico.vDiferenca += salto.FLitros();
            if (salto.FLitros() > pTolerancia)
                pBico.vFaltas.push_back(salto);
        }
    }
    // This also moves after a new base, so the next jump is measured from the counter's new
    // position.
    pBico.vUltimo = pAbastecimento.vFim;
    // End less start is the rounded litragem again, so vLitros is the sum of the stored volumes.
    pBico.vLitros += pAbastecimento.vFim - pAbastecimento.vInicio;
    ++pBico.vAbastecimentos;
}

QString FMomento(const QDateTime& pMomento)
{
    // Date and time in the workstation's formats, joined by a space.
    return TGenerico::FFormataData(pMomento.date()) + QLatin1Char(' ') + TGenerico::FFormataHora(pMomento.time());
}

QString FLitros(TMilesimos pLitros)
{
    return TAuditoriaEncerrantes::FLitrosTexto(pLitros, TConfiguracaoRegional::SeparadorDecimal());
}

// A negative width left-aligns the code. The other columns are right-aligned to widths matching
// the header written in FTabela.
QString FLinhaResumo(const TBicoAuditado& pBico)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6\n")
        .arg(pBico.vCodBico, -10)
        .arg(pBico.vAbastecimentos, 15)
        .arg(FLitros(pBico.vPrimeiro), 19)
        .arg(FLitros(pBico.vUltimo), 17)
        .arg(FLitros(pBico.vLitros), 19)
        .arg(FLitros(pBico.vDiferenca), 11);
}

QString FLinhaSalto(const QString& pTipo, const TSaltoEncerrante& pSalto)
{
    // The type is padded to nine characters, the length of "nova base", so both kinds line up.
    return QStringLiteral("  %1  %2  de %3 a %4  %5 L\n")
        .arg(FMomento(pSalto.vMomento), pTipo.leftJustified(9), FLitros(pSalto.vDe), FLitros(pSalto.vAte),
             FLitros(pSalto.FLitros()));
}

QString FCabecalhoFaltas(const TBicoAuditado& pBico)
{
    // The total counts gaps only; new bases are left out, as they are out of vDiferenca.
    if (pBico.vFaltas.empty())
        return QStringLiteral("Bico %1: sem falta.\n").arg(pBico.vCodBico);
    return QStringLiteral("Bico %1: %2 %3, %4 L saíram da bomba sem abastecimento.\n")
        .arg(pBico.vCodBico)
        .arg(pBico.vFaltas.size())
        .arg(pBico.vFaltas.size() == 1 ? QStringLiteral("falta") : QStringLiteral("faltas"),
             FLitros(pBico.FLitrosEmFalta()));
}

// Gaps and new bases in the order they happened.
QString FSaltos(const TBicoAuditado& pBico)
{
    // The pointers point into pBico's own vectors and are used only within this call.
    std::vector<std::pair<const TSaltoEncerrante*, QString>> saltos;
    for (const TSaltoEncerrante& falta : pBico.vFaltas)
        saltos.emplace_back(&falta, QStringLiteral("falta"));
    for (const TSaltoEncerrante& base : pBico.vNovasBases)
        saltos.emplace_back(&base, QStringLiteral("nova base"));
    // stable_sort keeps gaps ahead of new bases stored at the same moment, because gaps were
    // inserted first.
    std::stable_sort(saltos.begin(), saltos.end(),
                     [](const auto& a, const auto& b) { return a.first->vMomento < b.first->vMomento; });
    QString texto = FCabecalhoFaltas(pBico);
    for (const auto& [salto, tipo] : saltos)
        texto += FLinhaSalto(tipo, *salto);
    return texto;
}

QString FCampoCsv(TMilesimos pLitros)
{
    // The CSV always uses a comma, whatever the regional setting.
    return TAuditoriaEncerrantes::FLitrosTexto(pLitros, QLatin1Char(','));
}

QString FLinhaCsvSalto(const QString& pCodBico, const QString& pTipo, const TSaltoEncerrante& pSalto)
{
    // Blank fields keep the columns of the FCsv header. A jump has no fueling count or litres, and
    // its litres go in the Diferença column.
    return QStringList{pCodBico,
                       pTipo,
                       pSalto.vMomento.date().toString(QStringLiteral("dd/MM/yyyy")),
                       pSalto.vMomento.time().toString(QStringLiteral("HH:mm:ss")),
                       QString(),
                       FCampoCsv(pSalto.vDe),
                       FCampoCsv(pSalto.vAte),
                       QString(),
                       FCampoCsv(pSalto.FLitros())}
               .join(QLatin1Char(';')) +
           QLatin1Char('\n');
}

QString FLinhaCsvResumo(const TBicoAuditado& pBico)
{
    // The summary row leaves date and time empty and carries the nozzle's totals.
    return QStringList{pBico.vCodBico,
                       QStringLiteral("resumo"),
                       QString(),
                       QString(),
                       QString::number(pBico.vAbastecimentos),
                       FCampoCsv(pBico.vPrimeiro),
                       FCampoCsv(pBico.vUltimo),
                       FCampoCsv(pBico.vLitros),
                       FCampoCsv(pBico.vDiferenca)}
               .join(QLatin1Char(';')) +
           QLatin1Char('\n');
}

} // namespace

TMilesimos TBicoAuditado::FLitrosEmFalta() const
{
    // Sums the gaps only; new bases never reach vFaltas.
    return std::accumulate(vFaltas.begin(), vFaltas.end(), TMilesimos{0},
                           [](TMilesimos soma, const TSaltoEncerrante& falta) { return soma + falta.FLitros(); });
}

// Both dates are included through between, and parameters are passed as dd.MM.yyyy text.
std::vector<TBicoAuditado> TAuditoriaEncerrantes::FAudita(TConexaoFirebird& pConexao, const QDate& pDe,
                                                          const QDate& pAte)
{
    const TResultadoSql resultado =
        pConexao.FConsulta(cAbastecimentos, {{QStringLiteral("PDe"), pDe.toString(QStringLiteral("dd.MM.yyyy"))},
                                             {QStringLiteral("PAte"), pAte.toString(QStringLiteral("dd.MM.yyyy"))}});
    // The rows come by nozzle: each nozzle's run is read whole, for the
    // unit of its totaliser, before it is checked.
    std::vector<TBicoAuditado> bicos;
    // Holds the current nozzle's rows until its code changes.
    std::vector<TAbastecimentoLido> doBico;
    // Works on bicos.back(), so it must run before the next nozzle is pushed. With an empty buffer
    // it returns without touching bicos.
    const auto confere = [&] {
        if (doBico.empty())
            return;
        std::vector<TMilesimos> leituras;
        for (const TAbastecimentoLido& a : doBico)
            leituras.push_back(a.vFim);
        // For example, readings 1000500 and 1000700 are both multiples of 100, giving unit 100 and
        // tolerance 200.
        const TMilesimos tolerancia = FTolerancia(FUnidade(leituras));
        for (const TAbastecimentoLido& a : doBico)
            PAcrescenta(bicos.back(), a, tolerancia);
        doBico.clear();
    };
    for (int i = 0; i < resultado.Linhas(); ++i) {
        const QString codBico = resultado.FTexto(i, QStringLiteral("codbico"));
        // Relies on the query ordering by codbico. A new code flushes the previous nozzle before
        // starting its own entry.
        if (bicos.empty() || bicos.back().vCodBico != codBico) {
            confere();
            TBicoAuditado bico;
            bico.vCodBico = codBico;
            bicos.push_back(std::move(bico));
        }
        doBico.push_back(FLeAbastecimento(resultado, i));
    }
    // Flushes the last nozzle. When there are no rows at all, bicos stays empty.
    confere();
    return bicos;
}

TMilesimos TAuditoriaEncerrantes::FUnidade(const std::vector<TMilesimos>& pLeituras)
{
    // Tries 100 first, then 10. Readings {1000500, 1000730} fail 100 on 1000730, pass 10 and
    // return 10. An empty list skips both and returns 1.
    for (const TMilesimos unidade : {TMilesimos{100}, TMilesimos{10}}) {
        if (!pLeituras.empty() &&
            std::all_of(pLeituras.begin(), pLeituras.end(), [unidade](TMilesimos l) { return l % unidade == 0; }))
            return unidade;
    }
    return 1;
}

QString TAuditoriaEncerrantes::FTabela(const std::vector<TBicoAuditado>& pBicos, const QDate& pDe, const QDate& pAte)
{
    QString texto = QStringLiteral("Auditoria de encerrantes %1\n\n").arg(TFerramentaPosto::FTextoPeriodo(pDe, pAte));
    // With no nozzles, the report is the title plus one line.
    if (pBicos.empty())
        return texto + QStringLiteral("Nenhum abastecimento no período.\n");
    texto += QStringLiteral("Bico        Abastecimentos  Encerrante inicial  Encerrante final  Litros abastecidos  "
                            "Diferença\n");
    for (const TBicoAuditado& bico : pBicos)
        texto += FLinhaResumo(bico);
    texto += QLatin1Char('\n');
    // One section per nozzle, in the same order as the summary table.
    for (const TBicoAuditado& bico : pBicos)
        texto += FSaltos(bico);
    return texto;
}

QString TAuditoriaEncerrantes::FCsv(const std::vector<TBicoAuditado>& pBicos)
{
    // No title or period. Each nozzle's summary is followed by all its gaps, then all its new
    // bases, not merged by time as in FSaltos.
    QString texto = QStringLiteral("Bico;Tipo;Data;Hora;Abastecimentos;Encerrante inicial;Encerrante final;"
                                   "Litros abastecidos;Diferença\n");
    for (const TBicoAuditado& bico : pBicos) {
        texto += FLinhaCsvResumo(bico);
        for (const TSaltoEncerrante& falta : bico.vFaltas)
            texto += FLinhaCsvSalto(bico.vCodBico, QStringLiteral("falta"), falta);
        for (const TSaltoEncerrante& base : bico.vNovasBases)
            texto += FLinhaCsvSalto(bico.vCodBico, QStringLiteral("nova base"), base);
    }
    return texto;
}

QString TAuditoriaEncerrantes::FLitrosTexto(TMilesimos pLitros, QChar pSeparador)
{
    // Shared by the table and the CSV, which differ only in the separator passed.
    return TGenerico::FFormataFixo(pLitros, 3, pSeparador);
}
