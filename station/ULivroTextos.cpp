/*
 * Turns the pump book into text: a fixed-width table for each day, a semicolon spreadsheet, the
 * 1320 lines grouped by day and tank, and warnings for nozzles with no reading. FMarcas puts
 * day-wide marks on a nozzle's first record and each record's own cuts on that record; the PDF
 * builds its notes from it too. Litres go through TAuditoriaEncerrantes::FLitrosTexto, with the
 * regional separator in the table and a comma in the spreadsheet and the 1320 lines. FEfd maps
 * every nozzle code to a distinct NUM_BICO before writing anything, and raises EErro when it
 * cannot.
 */
#include "ULivroTextos.h"

#include "UConfiguracaoRegional.h"
#include "UErro.h"
#include "UFerramentaPosto.h"
#include "UGenerico.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace {

QString FLitros(TMilesimos pLitros, QChar pSeparador)
{
    return TAuditoriaEncerrantes::FLitrosTexto(pLitros, pSeparador);
}

QString FHora(const QTime& pHora)
{
    // Keeps seconds, unlike the regional time format the PDF uses.
    return pHora.toString(QStringLiteral("HH:mm:ss"));
}

QString FAbertura(const TRegistroLivro& pRegistro)
{
    // A record that opens the day gives an empty string, which callers drop.
    switch (pRegistro.vAbre) {
    case TCorte::Intervencao:
        return QStringLiteral("intervenção às %1").arg(FHora(pRegistro.vHoraAbertura));
    case TCorte::Virada:
        return QStringLiteral("virada às %1").arg(FHora(pRegistro.vHoraAbertura));
    case TCorte::Dia:
        break;
    }
    return QString();
}

QString FFechamento(const TRegistroLivro& pRegistro)
{
    switch (pRegistro.vFecha) {
    case TCorte::Intervencao:
        return QStringLiteral("fecha por intervenção");
    case TCorte::Virada:
        return QStringLiteral("fecha na virada");
    case TCorte::Dia:
        break;
    }
    return QString();
}

// Marks of the nozzle's whole day go on its first line only.
QStringList FMarcasDoDia(const TBicoDia& pDia, QChar pSeparador)
{
    QStringList marcas;
    if (!pDia.vBico.vCadastrado)
        marcas.append(QStringLiteral("sem cadastro"));
    if (pDia.FSemLeitura())
        marcas.append(QStringLiteral("sem leitura"));
    if (pDia.FQuebra())
        marcas.append(QStringLiteral("quebra: o dia anterior fechou em %1")
                          .arg(FLitros(*pDia.vFechamentoAnterior, pSeparador)));
    if (pDia.FPrecoForaDoCadastro())
        marcas.append(QStringLiteral("preço fora do cadastro"));
    return marcas;
}

// ---- table ----

QString FCelula(TMilesimos pLitros, int pLargura)
{
    // A positive field width right-aligns the litres in pLargura characters.
    return QStringLiteral("%1").arg(FLitros(pLitros, TConfiguracaoRegional::SeparadorDecimal()), pLargura);
}

QString FInicioLinha(const TBicoDia& pDia)
{
    // Negative widths left-align each code in 10 characters, so "B1" becomes "B1" followed by 8
    // spaces.
    return QStringLiteral("%1 %2 %3").arg(pDia.vBico.vCodBico, -10).arg(pDia.vBico.vCodProd, -10).arg(
        pDia.vBico.vCodTanque, -10);
}

QString FLinhasTabela(const TBicoDia& pDia)
{
    const QChar separador = TConfiguracaoRegional::SeparadorDecimal();
    if (pDia.FSemLeitura())
        return FInicioLinha(pDia) + QString(84, QLatin1Char(' ')) + QStringLiteral("  ") +
               TLivroTextos::FMarcas(pDia, 0, separador).join(QStringLiteral("; ")) + QLatin1Char('\n');
    QString texto;
    for (std::size_t i = 0; i < pDia.vRegistros.size(); ++i) {
        const TRegistroLivro& r = pDia.vRegistros[i];
        const QString marcas = TLivroTextos::FMarcas(pDia, i, separador).join(QStringLiteral("; "));
        texto += (FInicioLinha(pDia) + FCelula(r.vAbertura, 14) + FCelula(r.vFechamento, 14) +
                  FCelula(r.FLitrosMedidor(), 14) + FCelula(r.vLitrosAbastecidos, 14) + FCelula(r.FDiferenca(), 14) +
                  (i == 0 ? QStringLiteral("%1").arg(pDia.vAbastecimentos, 14) : QString(14, QLatin1Char(' '))) +
                  QStringLiteral("  ") + marcas)
                     .trimmed() +
                 QLatin1Char('\n');
    }
    return texto;
}

QString FLinhaPreco(const TBicoDia& pDia, const TPrecoCobrado& pPreco)
{
    const QChar separador = TConfiguracaoRegional::SeparadorDecimal();
    QString linha = QStringLiteral("  %1  a partir de %2  %3 por litro  %4 L  R$ %5")
                        .arg(pDia.vBico.vCodBico, -10)
                        .arg(TGenerico::FFormataHora(pPreco.vDesde))
                        .arg(FLitros(pPreco.vPreco, separador))
                        .arg(FLitros(pPreco.vLitros, separador))
                        .arg(TLivroTextos::FDinheiro(pPreco.vCentavos, separador));
    // Says the registry price, or its absence, beside each price off the registry.
    if (pPreco.vForaDoCadastro)
        linha += pDia.vBico.vPrecoVenda ? QStringLiteral("  fora do cadastro (%1)")
                                              .arg(FLitros(*pDia.vBico.vPrecoVenda, separador))
                                        : QStringLiteral("  fora do cadastro (sem preço)");
    return linha + QLatin1Char('\n');
}

QString FDiaTabela(const std::vector<TBicoDia>& pLivro, const QDate& pDia)
{
    QString texto = QStringLiteral("%1\n").arg(TGenerico::FFormataData(pDia));
    texto += QStringLiteral("Bico       Produto    Tanque          Abertura    Fechamento  Litros medidor  "
                            "Abastecidos  Diferença  Abastecimentos  Marcas\n");
    // Prices are gathered apart and printed after all of the day's nozzles.
    QString precos;
    for (const TBicoDia& dia : pLivro) {
        if (dia.vDia != pDia)
            continue;
        texto += FLinhasTabela(dia);
        for (const TPrecoCobrado& preco : dia.vPrecos)
            precos += FLinhaPreco(dia, preco);
    }
    if (!precos.isEmpty())
        texto += QStringLiteral("\nPreços cobrados (o preço de cadastro é o de hoje em bombas):\n") + precos;
    return texto + QLatin1Char('\n');
}

// ---- spreadsheet ----

QString FCsvLitros(TMilesimos pLitros)
{
    // Always a comma, whatever the regional setting.
    return FLitros(pLitros, QLatin1Char(','));
}

QStringList FInicioCsv(const TBicoDia& pDia, const QString& pTipo, const QTime& pHora)
{
    // The six leading fields. The hour is empty when invalid, as on a record that opens the day.
    return {pDia.vDia.toString(QStringLiteral("dd/MM/yyyy")), pDia.vBico.vCodBico, pDia.vBico.vCodProd,
            pDia.vBico.vCodTanque, pTipo, pHora.isValid() ? FHora(pHora) : QString()};
}

QString FLinhaCsv(const QStringList& pCampos)
{
    return pCampos.join(QLatin1Char(';')) + QLatin1Char('\n');
}

QString FCsvDia(const TBicoDia& pDia)
{
    QString texto;
    if (pDia.FSemLeitura())
        texto += FLinhaCsv(FInicioCsv(pDia, QStringLiteral("registro"), QTime()) +
                           QStringList{{}, {}, {}, {}, {}, {}, {}, {}, TLivroTextos::FMarcas(pDia, 0, QLatin1Char(','))
                                                                            .join(QStringLiteral("; "))});
    for (std::size_t i = 0; i < pDia.vRegistros.size(); ++i) {
        const TRegistroLivro& r = pDia.vRegistros[i];
        texto += FLinhaCsv(FInicioCsv(pDia, QStringLiteral("registro"), r.vHoraAbertura) +
                           QStringList{FCsvLitros(r.vAbertura), FCsvLitros(r.vFechamento),
                                       FCsvLitros(r.FLitrosMedidor()), FCsvLitros(r.vLitrosAbastecidos),
                                       FCsvLitros(r.FDiferenca()), {}, {},
                                       i == 0 ? QString::number(pDia.vAbastecimentos) : QString(),
                                       TLivroTextos::FMarcas(pDia, i, QLatin1Char(',')).join(QStringLiteral("; "))});
    }
    for (const TPrecoCobrado& preco : pDia.vPrecos)
        texto += FLinhaCsv(FInicioCsv(pDia, QStringLiteral("preço"), preco.vDesde) +
                           QStringList{{}, {}, {}, FCsvLitros(preco.vLitros), {}, FCsvLitros(preco.vPreco),
                                       TLivroTextos::FDinheiro(preco.vCentavos, QLatin1Char(',')), {},
                                       preco.vForaDoCadastro ? QStringLiteral("fora do cadastro") : QString()});
    return texto;
}

// ---- register 1320 ----

QString FLinha1320(int pNumBico, const TRegistroLivro& pRegistro)
{
    // The accountant completes the intervention's number, reason and
    // technician: mvabast knows only that the totaliser went back.
    const TMilesimos afericao = 0;
    // NUM_BICO is zero-padded to three digits: 7 becomes 007. The last value is closing less
    // opening less the zero calibration: 1000,000 − 400,250 gives 599,750.
    return QStringLiteral("|1320|%1||||||%2|%3|%4|%5|\n")
        .arg(pNumBico, 3, 10, QLatin1Char('0'))
        .arg(FCsvLitros(pRegistro.vFechamento), FCsvLitros(pRegistro.vAbertura), FCsvLitros(afericao),
             FCsvLitros(pRegistro.vFechamento - pRegistro.vAbertura - afericao));
}

std::map<QString, int> FNumerosDosBicos(const std::vector<TBicoDia>& pLivro)
{
    std::map<QString, int> numeros;
    std::map<int, QString> donos;
    QStringList erros;
    // Every problem is collected, so one exception names them all. A code seen on an earlier day
    // is checked only once.
    for (const TBicoDia& dia : pLivro) {
        const QString& codBico = dia.vBico.vCodBico;
        if (numeros.contains(codBico))
            continue;
        const std::optional<int> numero = TLivroTextos::FNumBico(codBico);
        if (!numero) {
            erros.append(QStringLiteral("o código do bico '%1' não dá um NUM_BICO de 1 a 999 "
                                        "(os algarismos do código lidos como número).")
                             .arg(codBico));
            // A bad code is stored as 0, so its later days are skipped, not reported again.
            numeros.emplace(codBico, 0);
            continue;
        }
        const auto [dono, novo] = donos.emplace(*numero, codBico);
        // Two codes with the same digits clash: "B01" and "1" both give 001.
        if (!novo)
            erros.append(QStringLiteral("os bicos '%1' e '%2' dão o mesmo NUM_BICO %3.")
                             .arg(dono->second, codBico)
                             .arg(*numero, 3, 10, QLatin1Char('0')));
        numeros.emplace(codBico, *numero);
    }
    if (!erros.isEmpty())
        throw EErro(QStringLiteral("nenhuma linha 1320 foi escrita: ") + erros.join(QLatin1Char(' ')));
    return numeros;
}

QString FTanqueEfd(const TBicoDia& pDia)
{
    // Nozzles with no tank get one shared placeholder header.
    return pDia.vBico.vCodTanque.isEmpty() ? QStringLiteral("(bico sem tanque no cadastro)") : pDia.vBico.vCodTanque;
}

} // namespace

QStringList TLivroTextos::FMarcas(const TBicoDia& pDia, std::size_t pRegistro, QChar pSeparador)
{
    QStringList marcas;
    // pRegistro may equal vRegistros.size() for a nozzle with no reading. It then gets only the
    // day's marks.
    if (pRegistro == 0)
        marcas = FMarcasDoDia(pDia, pSeparador);
    if (pRegistro < pDia.vRegistros.size()) {
        const TRegistroLivro& registro = pDia.vRegistros[pRegistro];
        // The opening cut comes before the closing one.
        for (const QString& corte : {FAbertura(registro), FFechamento(registro)})
            if (!corte.isEmpty())
                marcas.append(corte);
    }
    return marcas;
}

QString TLivroTextos::FDinheiro(qint64 pCentavos, QChar pSeparador)
{
    // Two decimal places, with the given separator.
    return TGenerico::FFormataFixo(pCentavos, 2, pSeparador);
}

QString TLivroTextos::FTabela(const std::vector<TBicoDia>& pLivro, const QDate& pDe, const QDate& pAte)
{
    QString texto = QStringLiteral("Livro das bombas %1\n\n").arg(TFerramentaPosto::FTextoPeriodo(pDe, pAte));
    // An empty book gives one sentence. Otherwise every day of the period gets a section, even one
    // with no nozzle.
    if (pLivro.empty())
        return texto + QStringLiteral("Nenhum bico no cadastro nem abastecimento no período.\n");
    for (QDate dia = pDe; dia <= pAte; dia = dia.addDays(1))
        texto += FDiaTabela(pLivro, dia);
    return texto;
}

QString TLivroTextos::FCsv(const std::vector<TBicoDia>& pLivro)
{
    QString texto = QStringLiteral("Data;Bico;Produto;Tanque;Tipo;Hora;Abertura;Fechamento;Litros medidor;"
                                   "Litros abastecidos;Diferença;Preço;Valor;Abastecimentos;Marcas\n");
    for (const TBicoDia& dia : pLivro)
        texto += FCsvDia(dia);
    return texto;
}

QString TLivroTextos::FEfd(const std::vector<TBicoDia>& pLivro)
{
    // Runs first, so a bad or repeated NUM_BICO raises before any line is written.
    const std::map<QString, int> numeros = FNumerosDosBicos(pLivro);
    // Day, tank, NUM_BICO: the 1320 lines of a tank go under that tank's
    // 1310 of the day.
    std::vector<const TBicoDia*> ordem;
    // A nozzle with no reading has no record to give a 1320 line; FAvisosEfd reports it instead.
    for (const TBicoDia& dia : pLivro)
        if (!dia.FSemLeitura())
            ordem.push_back(&dia);
    // The stable sort keeps pLivro's order for nozzles that tie on day, tank and number.
    std::stable_sort(ordem.begin(), ordem.end(), [&](const TBicoDia* a, const TBicoDia* b) {
        return std::tuple(a->vDia, a->vBico.vCodTanque, numeros.at(a->vBico.vCodBico)) <
               std::tuple(b->vDia, b->vBico.vCodTanque, numeros.at(b->vBico.vCodBico));
    });
    QString texto;
    QString cabecalho;
    for (const TBicoDia* dia : ordem) {
        const QString esteCabecalho = QStringLiteral("# %1 tanque %2\n")
                                          .arg(dia->vDia.toString(QStringLiteral("dd/MM/yyyy")), FTanqueEfd(*dia));
        // A header is written only when the day or the tank changes from the previous nozzle.
        if (esteCabecalho != cabecalho)
            texto += cabecalho = esteCabecalho;
        for (const TRegistroLivro& registro : dia->vRegistros)
            texto += FLinha1320(numeros.at(dia->vBico.vCodBico), registro);
    }
    return texto;
}

QStringList TLivroTextos::FAvisosEfd(const std::vector<TBicoDia>& pLivro)
{
    QStringList avisos;
    // One warning for each nozzle and day with no reading, the same days FEfd leaves out.
    for (const TBicoDia& dia : pLivro)
        if (dia.FSemLeitura())
            avisos.append(QStringLiteral("bico %1 sem linha 1320 em %2: nenhum abastecimento gravado até esse dia "
                                         "dá a leitura do encerrante; leia-o na bomba.")
                              .arg(dia.vBico.vCodBico, dia.vDia.toString(QStringLiteral("dd/MM/yyyy"))));
    return avisos;
}

std::optional<int> TLivroTextos::FNumBico(const QString& pCodBico)
{
    QString algarismos;
    // Only the digits 0 to 9 are gathered, from anywhere in the code: "B-012" gives "012", and
    // then 12.
    for (const QChar c : pCodBico)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            algarismos += c;
    // Leading zeros are not digits that count; more than three that do
    // would not fit.
    while (algarismos.startsWith(QLatin1Char('0')))
        algarismos.remove(0, 1);
    // "B000" leaves no digits and "1234" leaves four; both give no number.
    if (algarismos.isEmpty() || algarismos.size() > 3)
        return std::nullopt;
    return algarismos.toInt();
}
