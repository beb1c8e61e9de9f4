#include "ULivroBombas.h"

#include "UErro.h"
#include "UFirebird.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>

namespace {

// Fuelings stored in the same second keep the order the connector gave
// them: sequencia, then id.
const QString cOrdem = QStringLiteral("order by codbico, data, hora, sequencia, id");
const QString cColunas =
    QStringLiteral("select codbico, data, hora, litragem, encerrantefinal, precounit, valor from mvabast ");

const QString cCadastro = QStringLiteral(
    "select b.codbico, b.codtanque, b.descricao, b.precovenda, t.codprod from bombas b "
    "left join tanques t on t.codtanque = b.codtanque where b.codbico is not null and b.codbico <> '' "
    "order by b.codbico");

// Most nozzles sold within the month before: that look goes through the
// index on data, and only the rest need the whole table.
constexpr int cDiasRecentes = 31;

using TAbastecimentosPorBico = std::map<QString, std::vector<TAbastecimentoLivro>>;

TMilesimos FMilesimos(double pValor)
{
    return std::llround(pValor * 1000.0);
}

QString FDataSql(const QDate& pData)
{
    return pData.toString(QStringLiteral("dd.MM.yyyy"));
}

TAbastecimentoLivro FLeAbastecimento(const TResultadoSql& pResultado, int pLinha)
{
    return {pResultado.Valor(pLinha, QStringLiteral("data")).toDate(),
            pResultado.Valor(pLinha, QStringLiteral("hora")).toTime(),
            FMilesimos(pResultado.FDouble(pLinha, QStringLiteral("litragem"))),
            FMilesimos(pResultado.FDouble(pLinha, QStringLiteral("encerrantefinal"))),
            FMilesimos(pResultado.FDouble(pLinha, QStringLiteral("precounit"))),
            std::llround(pResultado.FDouble(pLinha, QStringLiteral("valor")) * 100.0)};
}

TAbastecimentosPorBico FAbastecimentos(TConexaoFirebird& pConexao, const QString& pSql, const TParametrosSql& pParam)
{
    const TResultadoSql resultado = pConexao.FConsulta(pSql, pParam);
    TAbastecimentosPorBico porBico;
    for (int i = 0; i < resultado.Linhas(); ++i)
        porBico[resultado.FTexto(i, QStringLiteral("codbico"))].push_back(FLeAbastecimento(resultado, i));
    return porBico;
}

TBicoCadastrado FLeBico(const TResultadoSql& pResultado, int pLinha)
{
    TBicoCadastrado bico;
    bico.vCodBico = pResultado.FTexto(pLinha, QStringLiteral("codbico"));
    bico.vCodTanque = pResultado.FTexto(pLinha, QStringLiteral("codtanque"));
    bico.vCodProd = pResultado.FTexto(pLinha, QStringLiteral("codprod"));
    bico.vDescricao = pResultado.FTexto(pLinha, QStringLiteral("descricao"));
    if (pResultado.Valor(pLinha, QStringLiteral("precovenda")).isValid())
        bico.vPrecoVenda = FMilesimos(pResultado.FDouble(pLinha, QStringLiteral("precovenda")));
    return bico;
}

// bombas has no key: a code on two rows of the same tank is one nozzle, on
// two tanks the book cannot tell which tank its litres left.
std::map<QString, TBicoCadastrado> FCadastro(TConexaoFirebird& pConexao)
{
    const TResultadoSql resultado = pConexao.FConsulta(cCadastro);
    std::map<QString, TBicoCadastrado> bicos;
    for (int i = 0; i < resultado.Linhas(); ++i) {
        const TBicoCadastrado bico = FLeBico(resultado, i);
        const auto [posicao, novo] = bicos.emplace(bico.vCodBico, bico);
        if (!novo && posicao->second.vCodTanque != bico.vCodTanque)
            throw EErro(QStringLiteral("o bico %1 está cadastrado em bombas nos tanques %2 e %3.")
                            .arg(bico.vCodBico, posicao->second.vCodTanque, bico.vCodTanque));
    }
    return bicos;
}

// Where each nozzle's totaliser stood when pDia began: the end of its last
// fueling before that day.
std::map<QString, TMilesimos> FFechamentosAntes(TConexaoFirebird& pConexao, const QDate& pDia,
                                                const std::map<QString, TBicoCadastrado>& pBicos)
{
    std::map<QString, TMilesimos> fechamentos;
    const TAbastecimentosPorBico recentes =
        FAbastecimentos(pConexao, cColunas + QStringLiteral("where data between :PDe and :PAte ") + cOrdem,
                        {{QStringLiteral("PDe"), FDataSql(pDia.addDays(-cDiasRecentes))},
                         {QStringLiteral("PAte"), FDataSql(pDia.addDays(-1))}});
    for (const auto& [codBico, abastecimentos] : recentes)
        fechamentos[codBico] = abastecimentos.back().vFim;
    const bool faltaAlgum = std::any_of(pBicos.begin(), pBicos.end(),
                                        [&](const auto& pBico) { return !fechamentos.contains(pBico.first); });
    if (!faltaAlgum)
        return fechamentos;
    const TResultadoSql ultimosDias = pConexao.FConsulta(
        QStringLiteral("select codbico, max(data) as data from mvabast where data < :PAntes group by codbico"),
        {{QStringLiteral("PAntes"), FDataSql(pDia.addDays(-cDiasRecentes))}});
    for (int i = 0; i < ultimosDias.Linhas(); ++i) {
        const QString codBico = ultimosDias.FTexto(i, QStringLiteral("codbico"));
        if (fechamentos.contains(codBico) || !pBicos.contains(codBico))
            continue;
        const TAbastecimentosPorBico dia = FAbastecimentos(
            pConexao, cColunas + QStringLiteral("where codbico = :PBico and data = :PDia ") + cOrdem,
            {{QStringLiteral("PBico"), codBico},
             {QStringLiteral("PDia"), FDataSql(ultimosDias.Valor(i, QStringLiteral("data")).toDate())}});
        if (!dia.empty())
            fechamentos[codBico] = dia.begin()->second.back().vFim;
    }
    return fechamentos;
}

// The nearest multiple of pUnidade; half way goes down, as a pump that
// rounds its reading half up leaves the start half a unit above the truth.
TMilesimos FArredonda(TMilesimos pValor, TMilesimos pUnidade)
{
    const TMilesimos deslocado = pValor + (pUnidade - 1) / 2;
    const TMilesimos quociente = deslocado / pUnidade - (deslocado % pUnidade < 0 ? 1 : 0);
    return quociente * pUnidade;
}

// Builds one nozzle's day reading by reading. The open record always
// starts at vAtual.vAbertura; a cut pushes it closed and opens the next.
class TMontagemDia {
public:
    explicit TMontagemDia(TBicoDia& pDia) : vDia(pDia) {}

    void PAcrescenta(const TAbastecimentoLivro& pAbastecimento)
    {
        // The pump showed its start in the totaliser's own unit; the volume
        // in thousandths would otherwise put it up to a hundredth off.
        TMilesimos inicio = FArredonda(pAbastecimento.vFim - pAbastecimento.vLitros, vDia.vUnidade);
        // Just below zero is a rounded reading of a counter at zero, a new
        // meter's first fueling.
        if (inicio < 0 && inicio >= -vDia.FTolerancia())
            inicio = 0;
        // Further below zero: the counter went round during this fueling.
        std::optional<TMilesimos> virada;
        if (inicio < 0) {
            virada = TLivroBombas::FMaximo(std::max(FReferencia(), -inicio));
            inicio += *virada;
        }
        if (vAbastecimentos > 0)
            PPasso(vUltimo, inicio, pAbastecimento.vHora);
        else
            vAtual.vAbertura = inicio;
        if (virada) {
            vAtual.vLitrosAbastecidos += *virada - inicio;
            PCorta(*virada, TCorte::Virada, 0, pAbastecimento.vHora);
            vAtual.vLitrosAbastecidos += pAbastecimento.vFim;
        } else {
            vAtual.vLitrosAbastecidos += pAbastecimento.vLitros;
        }
        vUltimo = pAbastecimento.vFim;
        ++vAbastecimentos;
        ++vDia.vAbastecimentos;
        PAcrescentaPreco(pAbastecimento);
    }

    void PFecha()
    {
        if (vAbastecimentos > 0) {
            vAtual.vFechamento = vUltimo;
            vDia.vRegistros.push_back(vAtual);
        } else if (vDia.vFechamentoAnterior) {
            // Nothing sold: the day opens and closes where the day before closed.
            vAtual.vAbertura = vAtual.vFechamento = *vDia.vFechamentoAnterior;
            vDia.vRegistros.push_back(vAtual);
        }
    }

private:
    TMilesimos FReferencia() const
    {
        return vAbastecimentos > 0 ? vUltimo : vDia.vFechamentoAnterior.value_or(0);
    }

    // A step forward, however long, stays in the record: litres that left
    // the pump without a stored fueling are the record's difference, not a
    // new reading.
    void PPasso(TMilesimos pFim, TMilesimos pInicio, const QTime& pHora)
    {
        if (pInicio >= pFim - vDia.FTolerancia())
            return;
        if (TLivroBombas::FVirouEntre(pFim, pInicio))
            PCorta(TLivroBombas::FMaximo(pFim), TCorte::Virada, 0, pHora);
        else
            PCorta(pFim, TCorte::Intervencao, pInicio, pHora);
    }

    void PCorta(TMilesimos pFechamento, TCorte pCorte, TMilesimos pAbertura, const QTime& pHora)
    {
        vAtual.vFechamento = pFechamento;
        vAtual.vFecha = pCorte;
        vDia.vRegistros.push_back(vAtual);
        vAtual = TRegistroLivro{};
        vAtual.vAbertura = pAbertura;
        vAtual.vAbre = pCorte;
        vAtual.vHoraAbertura = pHora;
    }

    void PAcrescentaPreco(const TAbastecimentoLivro& pAbastecimento)
    {
        auto preco = std::find_if(vDia.vPrecos.begin(), vDia.vPrecos.end(), [&](const TPrecoCobrado& pPreco) {
            return pPreco.vPreco == pAbastecimento.vPreco;
        });
        if (preco == vDia.vPrecos.end()) {
            const std::optional<TMilesimos>& cadastro = vDia.vBico.vPrecoVenda;
            vDia.vPrecos.push_back({pAbastecimento.vPreco, 0, 0, pAbastecimento.vHora,
                                    vDia.vBico.vCadastrado && cadastro != pAbastecimento.vPreco});
            preco = std::prev(vDia.vPrecos.end());
        }
        preco->vLitros += pAbastecimento.vLitros;
        preco->vCentavos += pAbastecimento.vCentavos;
    }

    TBicoDia& vDia;
    TRegistroLivro vAtual;
    int vAbastecimentos = 0;
    TMilesimos vUltimo = 0; // the end of the day's last fueling so far
};

std::vector<TBicoCadastrado> FBicosDoLivro(std::map<QString, TBicoCadastrado> pCadastro,
                                           const TAbastecimentosPorBico& pAbastecimentos)
{
    // A nozzle that sold without being in the registry still sold: its
    // litres stay in the book, under its code alone.
    for (const auto& [codBico, abastecimentos] : pAbastecimentos)
        if (!pCadastro.contains(codBico))
            pCadastro.emplace(codBico, TBicoCadastrado{codBico, {}, {}, {}, {}, false});
    std::vector<TBicoCadastrado> bicos;
    for (auto& [codBico, bico] : pCadastro)
        bicos.push_back(std::move(bico));
    return bicos;
}

} // namespace

bool TBicoDia::FQuebra() const
{
    return vFechamentoAnterior && !vRegistros.empty() &&
           std::llabs(vRegistros.front().vAbertura - *vFechamentoAnterior) > FTolerancia();
}

bool TBicoDia::FTemCorte(TCorte pCorte) const
{
    return std::any_of(vRegistros.begin(), vRegistros.end(),
                       [pCorte](const TRegistroLivro& pRegistro) { return pRegistro.vAbre == pCorte; });
}

bool TBicoDia::FPrecoForaDoCadastro() const
{
    return std::any_of(vPrecos.begin(), vPrecos.end(), [](const TPrecoCobrado& pPreco) { return pPreco.vForaDoCadastro; });
}

TMilesimos TBicoDia::FLitrosMedidor() const
{
    return std::accumulate(vRegistros.begin(), vRegistros.end(), TMilesimos{0},
                           [](TMilesimos pSoma, const TRegistroLivro& pRegistro) { return pSoma + pRegistro.FLitrosMedidor(); });
}

TMilesimos TBicoDia::FLitrosAbastecidos() const
{
    return std::accumulate(vRegistros.begin(), vRegistros.end(), TMilesimos{0},
                           [](TMilesimos pSoma, const TRegistroLivro& pRegistro) {
                               return pSoma + pRegistro.vLitrosAbastecidos;
                           });
}

// No pump's totaliser counts fewer than six digits of litres, the oldest
// mechanical ones: a counter whose reading before is not known (a new
// meter's first fueling) turns over there, and a small reading going back is
// a reading set anew, never a turn.
TMilesimos TLivroBombas::FMaximo(TMilesimos pLeitura)
{
    TMilesimos maximo = TMilesimos{1000} * 1000 * 1000;
    while (maximo <= pLeitura)
        maximo *= 10;
    return maximo;
}

// Going round leaves the counter near zero just after it stood near its
// maximum: the litres between the two readings, across the maximum, are
// few. A reading set anew at the pump lands anywhere. 1% of the maximum
// (10 000 L on a six-digit counter) is more than a nozzle sells between two
// fuelings and far less than an operator's new value would have to miss by.
bool TLivroBombas::FVirouEntre(TMilesimos pDe, TMilesimos pAte)
{
    const TMilesimos maximo = FMaximo(pDe);
    return pAte >= 0 && pAte < pDe && (maximo - pDe) + pAte <= maximo / 100;
}

TBicoDia TLivroBombas::FMontaDia(const TBicoCadastrado& pBico, const QDate& pDia,
                                 std::optional<TMilesimos> pFechamentoAnterior,
                                 const std::vector<TAbastecimentoLivro>& pAbastecimentos)
{
    TBicoDia dia;
    dia.vDia = pDia;
    dia.vBico = pBico;
    dia.vFechamentoAnterior = pFechamentoAnterior;
    std::vector<TMilesimos> leituras;
    for (const TAbastecimentoLivro& abastecimento : pAbastecimentos)
        leituras.push_back(abastecimento.vFim);
    if (pFechamentoAnterior)
        leituras.push_back(*pFechamentoAnterior);
    dia.vUnidade = TAuditoriaEncerrantes::FUnidade(leituras);
    TMontagemDia montagem(dia);
    for (const TAbastecimentoLivro& abastecimento : pAbastecimentos)
        montagem.PAcrescenta(abastecimento);
    montagem.PFecha();
    return dia;
}

std::vector<TBicoDia> TLivroBombas::FLe(TConexaoFirebird& pConexao, const QDate& pDe, const QDate& pAte)
{
    const TAbastecimentosPorBico abastecimentos =
        FAbastecimentos(pConexao, cColunas + QStringLiteral("where data between :PDe and :PAte ") + cOrdem,
                        {{QStringLiteral("PDe"), FDataSql(pDe)}, {QStringLiteral("PAte"), FDataSql(pAte)}});
    const std::vector<TBicoCadastrado> bicos = FBicosDoLivro(FCadastro(pConexao), abastecimentos);
    std::map<QString, TBicoCadastrado> porCodigo;
    for (const TBicoCadastrado& bico : bicos)
        porCodigo.emplace(bico.vCodBico, bico);
    const std::map<QString, TMilesimos> antes = FFechamentosAntes(pConexao, pDe, porCodigo);

    std::vector<TBicoDia> livro;
    for (const TBicoCadastrado& bico : bicos) {
        std::optional<TMilesimos> fechamento;
        if (const auto a = antes.find(bico.vCodBico); a != antes.end())
            fechamento = a->second;
        const auto doBico = abastecimentos.find(bico.vCodBico);
        const std::vector<TAbastecimentoLivro> nenhum;
        const std::vector<TAbastecimentoLivro>& lista = doBico == abastecimentos.end() ? nenhum : doBico->second;
        auto proximo = lista.begin();
        for (QDate dia = pDe; dia <= pAte; dia = dia.addDays(1)) {
            const auto fimDoDia = std::find_if(proximo, lista.end(),
                                               [&](const TAbastecimentoLivro& pA) { return pA.vDia != dia; });
            livro.push_back(FMontaDia(bico, dia, fechamento, {proximo, fimDoDia}));
            if (proximo != fimDoDia)
                fechamento = std::prev(fimDoDia)->vFim;
            proximo = fimDoDia;
        }
    }
    std::stable_sort(livro.begin(), livro.end(),
                     [](const TBicoDia& a, const TBicoDia& b) { return a.vDia < b.vDia; });
    return livro;
}
